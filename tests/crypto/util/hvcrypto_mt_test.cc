// The crypto locks: made once, in-process only, and skipped while absent.
#include "crypto/util/hvcrypto_mt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "crypto/util/internal/hvcrypto_internal.h"
#include "runtime/os/os_hvdir.h"
#include "support/temp_dir.h"

namespace {

int exit_call(void *)
{
    return 0;
}

TEST(HvcryptoMt, LocksAreMadeOnceAndRemovedByClose)
{
    hvcrypto_close_mt(); // nothing to close
    EXPECT_EQ(hvcrypto__mutex(HVCRYPTO_U_C_MTX), nullptr);
    EXPECT_EQ(HVCRYPTO_LOCK(HVCRYPTO_U_C_MTX), 0) << "absent locks are skipped";
    EXPECT_EQ(hvcrypto_tls_sched_on_exit(exit_call, nullptr), 0);

    ASSERT_EQ(hvcrypto_init_mt(), 0);
    MtMutex *first = hvcrypto__mutex(HVCRYPTO_U_C_MTX);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "U_C_MTX");
    ASSERT_EQ(hvcrypto_init_mt(), 0);
    EXPECT_EQ(hvcrypto__mutex(HVCRYPTO_U_C_MTX), first) << "a second init makes no new locks";
    for (int which = 0; which < HVCRYPTO_MTX_COUNT; ++which) {
        EXPECT_EQ(HVCRYPTO_LOCK(which), 0);
        EXPECT_EQ(HVCRYPTO_UNLOCK(which), 0);
    }
    EXPECT_EQ(hvcrypto_tls_sched_on_exit(exit_call, nullptr), 0);
    EXPECT_EQ(hvcrypto_tls_desched_on_exit(exit_call, nullptr), 0);

    hvcrypto_close_mt();
    EXPECT_EQ(hvcrypto__mutex(HVCRYPTO_U_C_MTX), nullptr);
}

// A named mutex of the thread layer may also lock a file in the temporary
// directory; the crypto locks are in-process and leave no file behind.
TEST(HvcryptoMt, LocksMakeNoFile)
{
    TempDir dir;
    const char *before = _get_hv_temp_dir();
    std::string saved = before ? before : "";
    set_hv_temp_dir(dir.path().c_str());
    ASSERT_EQ(hvcrypto_init_mt(), 0);
    EXPECT_EQ(HVCRYPTO_LOCK(HVCRYPTO_INIT_FUNCS), 0);
    EXPECT_EQ(HVCRYPTO_UNLOCK(HVCRYPTO_INIT_FUNCS), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    hvcrypto_close_mt();
    if (before)
        set_hv_temp_dir(saved.c_str());
}

} // namespace
