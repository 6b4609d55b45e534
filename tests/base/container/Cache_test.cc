/*
 * Tests the cache's least-recently-used eviction, its expiry against a fake clock, and how it
 * hands keys and values back through release callbacks. The fixture resets the recorders and sets
 * the clock to 1000 before each test, and installs read_fake_now so the cache reads fake_now as
 * the time. Its teardown unhooks the clock and the error collector, because both are globals that
 * outlive a test. The release callbacks log every key and value they free, so each test can check
 * which objects were released and in what order.
 */
#include "base/container/Cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "base/container/internal/cache_clock.h"
#include "base/debug/debug.h"
#include "support/int_pointer.h"

namespace {

// The clock the cache reads once SetUp installs read_fake_now; tests move it forward to age
// entries.
int64_t fake_now;
int64_t read_fake_now()
{
    return fake_now;
}

// Logs each release as "k:" or "v:" plus the text, so expectations also show the order, such as a
// value freed before its key.
std::vector<std::string> freed_entries;
void free_key(void *p)
{
    freed_entries.push_back(std::string("k:") + static_cast<char *>(p));
    free(p);
}
void free_value(void *p)
{
    freed_entries.push_back(std::string("v:") + static_cast<char *>(p));
    free(p);
}

// Heap copy that the cache owns after Put; free_key or free_value frees it on release.
char *S(const char *text)
{
    return strdup(text);
}

// Logs without freeing, because the "pointers" stored in that test are small integers, not memory.
std::vector<intptr_t> released_ints;
void record_int(void *p)
{
    released_ints.push_back(reinterpret_cast<intptr_t>(p));
}

std::vector<std::string> error_lines;
int collect_error_line(const char *text, void *)
{
    error_lines.push_back(text);
    return 0;
}

struct CacheTest : ::testing::Test {
    void SetUp() override
    {
        freed_entries.clear();
        released_ints.clear();
        error_lines.clear();
        fake_now = 1000;
        Cache__SetTimeSource(read_fake_now);
    }
    void TearDown() override
    {
        Cache__SetTimeSource(nullptr);
        fw_seterrorfunc(nullptr, nullptr);
    }

    static Cache *make(int capacity, int timeout)
    {
        return Cache_Create_w_timeout(capacity, hash_strvalue, hash_strcmp, free_key, free_value, timeout);
    }
    // Returns "-" for a missing key so expectations compare plain strings.
    static std::string get(Cache *c, const char *key, int *left = nullptr)
    {
        void *v = c->Get(key, left);
        return v ? static_cast<char *>(v) : "-";
    }
};

TEST_F(CacheTest, EvictsLeastRecentlyUsed)
{
    // Capacity 2 holds a and b; the Get of a makes it most recent, so putting c evicts b,
    // releasing value 2 and then key b.
    Cache *c = make(2, 0);
    EXPECT_NE(c->Put(S("a"), S("1")), 0);
    EXPECT_NE(c->Put(S("b"), S("2")), 0);
    EXPECT_EQ(get(c, "a"), "1");
    EXPECT_NE(c->Put(S("c"), S("3")), 0);
    EXPECT_EQ(freed_entries, (std::vector<std::string>{"v:2", "k:b"}));
    EXPECT_EQ(get(c, "b"), "-");
    EXPECT_EQ(get(c, "a"), "1");
    EXPECT_EQ(get(c, "c"), "3");
    EXPECT_EQ(c->NumElem(), 2);
    // "a" is now least recent.
    c->Put(S("d"), S("4"));
    EXPECT_EQ(get(c, "a"), "-");
    freed_entries.clear();
    // Destruct releases the two entries left, in no fixed order, so the log is sorted before
    // comparing.
    Cache_Destruct(c);
    std::sort(freed_entries.begin(), freed_entries.end());
    EXPECT_EQ(freed_entries, (std::vector<std::string>{"k:c", "k:d", "v:3", "v:4"}));
}

TEST_F(CacheTest, Expiry)
{
    // An entry lives until now is strictly past put time plus time-out. Put at 1000 with 10, it is
    // still there at 1010 with 0 seconds left and gone at 1011. A put's own time-out overrides the
    // default, but a default of 0 disables expiry and reports -1 left. Put at INT32_MAX-5, it
    // expires at INT32_MAX+5, so at INT32_MAX+4 one second is left.
    struct Case {
        const char *name;
        int default_timeout;
        int put_timeout;
        int64_t put_at;
        int64_t later;
        bool present;
        int seconds_left;
    } cases[] = {
        {"at the time-out", 10, 0, 1000, 1010, true, 0},
        {"a second past it", 10, 0, 1000, 1011, false, 0},
        {"just put", 10, 0, 1000, 1000, true, 10},
        {"own time-out wins", 10, 3, 1000, 1004, false, 0},
        {"own time-out still on", 10, 30, 1000, 1025, true, 5},
        {"no expiry ignores own time-out", 0, 3, 1000, 999999, true, -1},
        // Expiry times past 2038 still count forward.
        {"past 32-bit time", 10, 0, INT32_MAX - 5, int64_t(INT32_MAX) + 4, true, 1},
    };
    for (const Case &k : cases) {
        freed_entries.clear();
        Cache *c = make(4, k.default_timeout);
        fake_now = k.put_at;
        c->Put(S("key"), S("value"), k.put_timeout);
        fake_now = k.later;
        // Preset so that a Get which never writes the seconds left would fail the check.
        int left = 12345;
        EXPECT_EQ(get(c, "key", &left), k.present ? "value" : "-") << k.name;
        if (k.present) {
            EXPECT_EQ(left, k.seconds_left) << k.name;
            EXPECT_TRUE(freed_entries.empty()) << k.name;
        } else {
            // The Get that finds the entry expired releases it and empties the cache.
            EXPECT_EQ(freed_entries, (std::vector<std::string>{"v:value", "k:key"})) << k.name;
            EXPECT_EQ(c->NumElem(), 0) << k.name;
        }
        delete c;
    }
}

TEST_F(CacheTest, ReplacingReleasesOldObjectsButNotTheStoredOnes)
{
    Cache *c = make(4, 0);
    char *key = S("k");
    char *value = S("one");
    c->Put(key, value);
    // Putting an equal key keeps one entry and releases the earlier value and one key object.
    c->Put(S("k"), S("two"));
    EXPECT_EQ(freed_entries, (std::vector<std::string>{"v:one", "k:k"}));
    EXPECT_EQ(c->NumElem(), 1);
    freed_entries.clear();
    void *stored_value = c->Get("k");
    void *stored_key = c->Iterate();
    c->ResetIteration();
    // Putting the very pointers already stored releases nothing and still reports success.
    EXPECT_NE(c->Put(stored_key, stored_value), 0);
    EXPECT_TRUE(freed_entries.empty());
    EXPECT_EQ(get(c, "k"), "two");
    c->Delete("k");
    // Deleting an absent key releases nothing.
    c->Delete("absent");
    EXPECT_EQ(freed_entries, (std::vector<std::string>{"v:two", "k:k"}));
    EXPECT_EQ(c->NumElem(), 0);
    delete c;
}

TEST_F(CacheTest, SmallIntegersAreNeverReleased)
{
    // Evicting 16→0 releases nothing and evicting 17→16 releases only 17; destruct then releases
    // only 18. So 16 and below never reach the callbacks, while 17 and above do.
    Cache *c = Cache_Create(2, nullptr, nullptr, record_int, record_int);
    c->Put(int_ptr(16), int_ptr(0));
    c->Put(int_ptr(17), int_ptr(16));
    c->Put(int_ptr(3), int_ptr(18)); // evicts 16 -> 0
    EXPECT_TRUE(released_ints.empty());
    c->Put(int_ptr(4), int_ptr(5)); // evicts 17 -> 16
    EXPECT_EQ(released_ints, std::vector<intptr_t>{17});
    Cache_Destruct(c);
    EXPECT_EQ(released_ints, (std::vector<intptr_t>{17, 18}));
}

TEST_F(CacheTest, ForceTimeoutsAndIterate)
{
    Cache *c = make(8, 10);
    // From 1000, "old" expires at 1002, "mid" at 1005 and "new" at 1010.
    c->Put(S("old"), S("1"), 2);
    c->Put(S("mid"), S("2"), 5);
    c->Put(S("new"), S("3"));
    fake_now = 1004;
    // At 1004 only "old" is past its time.
    c->ForceTimeouts();
    EXPECT_EQ(freed_entries, (std::vector<std::string>{"v:1", "k:old"}));
    EXPECT_EQ(c->NumElem(), 2);
    // "mid" is now past its time, so iteration drops it and yields only "new".
    fake_now = 1006;
    std::vector<std::string> keys;
    while (void *k = c->Iterate())
        keys.push_back(static_cast<char *>(k));
    EXPECT_EQ(keys, std::vector<std::string>{"new"});
    EXPECT_EQ(c->NumElem(), 1);
    // After the end the next call starts again.
    EXPECT_STREQ(static_cast<char *>(c->Iterate()), "new");
    delete c;
}

// Keys that never compare equal cannot be found again: evicting one reports
// the caller's fault and reuses the slot without releasing anything.
TEST_F(CacheTest, BrokenCompareFunctionIsReported)
{
    // The compare function never reports equal, so evicting "a" cannot find it. One error line is
    // logged and nothing is released, which is why the test frees a and one itself.
    fw_seterrorfunc(collect_error_line, nullptr);
    Cache *c = Cache_Create(
        1, hash_strvalue, [](const void *, const void *, intptr_t) { return 1; }, free_key, free_value);
    char *a = S("a"), *one = S("1");
    c->Put(a, one);
    c->Put(S("b"), S("2"));
    fw_seterrorfunc(nullptr, nullptr);
    ASSERT_EQ(error_lines.size(), 1u);
    EXPECT_EQ(error_lines[0].rfind("Bug in cache: probably in hash comparison function \n", 0), 0u);
    EXPECT_TRUE(freed_entries.empty());
    EXPECT_EQ(c->NumElem(), 1);
    free(a);
    free(one);
    delete c;
}

TEST_F(CacheTest, CapacityLimits)
{
    // Capacity must lie in 1..65535; out-of-range values return nullptr.
    EXPECT_EQ(make(0, 0), nullptr);
    EXPECT_EQ(make(65536, 0), nullptr);
    Cache *c = make(65535, 0);
    ASSERT_NE(c, nullptr);
    delete c;
    // A capacity of 1 evicts on every new key; the destructor releases b and 2 when the scope
    // ends.
    Cache one(1, hash_strvalue, hash_strcmp, free_key, free_value, 0);
    one.Put(S("a"), S("1"));
    one.Put(S("b"), S("2"));
    EXPECT_EQ(get(&one, "b"), "2");
    EXPECT_EQ(one.NumElem(), 1);
    EXPECT_EQ(freed_entries, (std::vector<std::string>{"v:1", "k:a"}));
}

} // namespace
