// Servers whose loops run on threads of their own make their first
// connections at once, each asking for the time-out the process reads once
// from the SIC settings: ThreadSanitizer reports a value filled without a
// lock, and each thread must get the setting's value.
#include <gtest/gtest.h>

#include <atomic>

#include "sic/server/internal/sic_server_internal.h"
#include "sic/settings/sic_settings.h"
#include "tests/crypto/crypto_threads_test_support.h"
#include "tests/sic/sic_registry_test_support.h"

namespace {

class ServerTimeoutThreads : public SicRegistryTest {
protected:
    void TearDown() override
    {
        sic__server_reset_timeout();
        SicRegistryTest::TearDown();
    }
};

TEST_F(ServerTimeoutThreads, FirstConnectionsOfSeveralLoopsReadTheSettingOnce)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 20;
    ASSERT_EQ(SetSicServerTimeout("90"), 0);
    for (int round = 0; round < kRounds; round++) {
        SCOPED_TRACE(round);
        reset_reg_sic_cache();
        sic__server_reset_timeout();
        std::atomic<int> right{0};
        run_threads_at_once(kThreads, [&] {
            if (sic__server_timeout() == 90000)
                right.fetch_add(1);
        });
        EXPECT_EQ(right.load(), kThreads);
    }
}

} // namespace
