// The CRL generation poll against a registry of the test's own: when it
// reads, what it compares, and what it does when the registry fails it.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/scratch_registry.h"
#include "trust/crlcache/crl_cache_test_support.h"

namespace {

// Each test runs against a scratch registry. It is started after the base setup has reset the
// clocks, caches and poll state, and stopped before the base teardown restores them.
class CrlGeneration : public CrlCacheTest {
protected:
    void SetUp() override
    {
        CrlCacheTest::SetUp();
        ASSERT_EQ(registry.start(), 0);
    }
    void TearDown() override
    {
        registry.stop();
        CrlCacheTest::TearDown();
    }
    // Stores the generation as eight binary bytes, the width of a uint64_t. The 16-byte test below
    // shows that a value of another width is read as a failure.
    static void set_generation(uint64_t value)
    {
        ASSERT_EQ(ScratchRegistry::set_value("SOFTWARE\\Halvorn\\ROzizeru\\6.0", "CRL_generation",
                                             HVXREG_BINARY, &value, sizeof value),
                  0);
    }

    ScratchRegistry registry;
};

// One call: the seconds since the first call, the generation in the
// registry before it (-1: no value), and the answer.
struct Poll {
    long at;
    int64_t generation;
    bool changed;
};

// Each case traces the wait. The first call only starts it, and nothing is read until 62 seconds
// later. After that, reads are at least two seconds apart, so a value written at 63 is first seen
// at 64. The first value read becomes the reference, and after a reported change the new value is
// the reference, as the false at 66 shows.
TEST_F(CrlGeneration, PollsAfterAMinuteThenEveryTwoSeconds)
{
    struct {
        const char *what;
        std::vector<Poll> polls;
    } cases[] = {
        {"a change seen at the next poll",
         {{0, 1, false}, {61, 1, false}, {62, 1, false}, {63, 2, false}, {64, 2, true}, {66, 2, false}}},
        {"the first call only starts the wait",
         {{0, 1, false}, {30, 2, false}, {62, 3, false}, {64, 4, true}}},
        {"no value, then the first one read is the reference",
         {{0, -1, false}, {62, -1, false}, {64, 5, false}, {66, 6, true}}},
        {"a counter starting at zero reports its first step", {{0, 0, false}, {62, 0, false}, {64, 1, true}}},
        {"a change back is a change too", {{0, 1, false}, {62, 1, false}, {64, 2, true}, {66, 1, true}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the poll state and the registry value gives each case its own first call and a
        // key with no value.
        memset(fwCRLCache__generation_state(), 0, sizeof(fwCRLCache__generation));
        HvxRegDeleteValFromKey(HvxRegGlobalEntry_HKEY_LOCAL_MACHINE(), "SOFTWARE\\Halvorn\\ROzizeru\\6.0",
                               "CRL_generation");
        for (const Poll &p : c.polls) {
            SCOPED_TRACE(p.at);
            now = kNow + p.at;
            if (p.generation >= 0)
                set_generation(static_cast<uint64_t>(p.generation));
            EXPECT_EQ(fwCRLCache_GenerationChanged(), p.changed);
        }
    }
}

TEST_F(CrlGeneration, ValueOfAnotherSizeIsAFailure)
{
    char longer[16] = {1};
    ASSERT_EQ(ScratchRegistry::set_value("SOFTWARE\\Halvorn\\ROzizeru\\6.0", "CRL_generation", HVXREG_BINARY,
                                         longer, sizeof longer),
              0);
    EXPECT_FALSE(fwCRLCache_GenerationChanged());
    now += 62;
    EXPECT_FALSE(fwCRLCache_GenerationChanged());
    set_generation(9);
    now += 2;
    EXPECT_FALSE(fwCRLCache_GenerationChanged()) << "the first value read";
    now += 2;
    set_generation(10);
    EXPECT_TRUE(fwCRLCache_GenerationChanged());
}

} // namespace
