/*
 * Tests the chained hash table: bucket rounding, the built-in hash and compare functions for each
 * key kind, insert, lookup and delete with equal copies of keys, key and value destructors,
 * growing and shrinking under a HashResizeMode, iterators, link-level insertion, and the debug and
 * statistics output. Tables come from the make helper, which calls _hash_create with this file as
 * the origin. The destructor tests share the released multiset. The debug tests route messages
 * into debug_lines through the framework's error callbacks and reset them afterwards, so later
 * tests see no output.
 */
#include "base/container/hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/debug/debug.h"
#include "support/int_pointer.h"

namespace {

// With no functions given, keys are the int_ptr values themselves, as every test here that passes
// nullptr relies on.
hv_hash *make(int size, hash_func_t hf = nullptr, hash_cmp_t cf = nullptr, intptr_t arg = 0)
{
    return _hash_create(size, hf, cf, arg, __FILE__, __LINE__);
}

TEST(Hash, BucketCountIsRoundedToPowerOfTwo)
{
    struct {
        int request, buckets;
    } cases[] = {{0, 1024}, {1000, 1024}, {1024, 1024}, {1025, 2048}, {1, 1}, {-5, 1}, {2, 2}, {3, 4}};
    for (auto c : cases) {
        hv_hash *t = make(c.request);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(hash_get_size(t), c.buckets) << c.request;
        EXPECT_EQ(hash_orig_size(t), c.buckets) << c.request;
        hash_destroy(t);
    }
}

TEST(Hash, KeyKindHashValues)
{
    const unsigned char one[] = {0xab};
    const unsigned char two[] = {1, 2};
    EXPECT_EQ(hash_bytevalue(one, 1), 0xabu);
    // Bytes fold as a big-endian number: {1, 2} gives 1 × 256 + 2 = 258.
    EXPECT_EQ(hash_bytevalue(two, 2), 258u);
    // The last argument is the length to compare, here 0, so two different buffers compare equal.
    EXPECT_EQ(hash_bytecmp(one, two, 0), 0);
    // Each character mixes as h = ((h << 5) ^ (h >> 3)) + c, starting from 0. 'a' gives 97; then
    // 3104 ^ 12 = 3116, and adding 98 for 'b' gives 3214.
    EXPECT_EQ(hash_strvalue("ab", 0), 3214u);
    // Characters count as signed bytes.
    EXPECT_EQ(hash_strvalue("\xff", 0), 0xffffffffu);
    EXPECT_EQ(hash_intvalue(int_ptr(77), 0), 77u);
    // Integer keys only compare as equal or not: 1 and 2 give 1, not a sign.
    EXPECT_EQ(hash_intcmp(int_ptr(1), int_ptr(2), 0), 1);
    EXPECT_EQ(hash_intcmp(int_ptr(2), int_ptr(2), 0), 0);
    // The IPv6 hash covers all 16 bytes, the zero bytes too.
    unsigned char addr[16] = {0xff};
    // The value after the first byte is 0xffffffff, as 0xff in a string gives above; each of the
    // other 15 bytes is zero and only applies the shift and mix.
    unsigned h = 0xffffffffu;
    for (int i = 1; i < 16; ++i)
        h = (h << 5) ^ (h >> 3);
    EXPECT_EQ(hash_addr6value(addr, 0), h);
}

// Laid out as a tagged address key: 16 address bytes followed by a type, which the tagged address
// functions read. tagged() zero-fills everything it does not set.
struct Tagged {
    unsigned char addr[16];
    int32_t type;
};

Tagged tagged(int type, std::initializer_list<unsigned char> bytes)
{
    Tagged t{};
    std::copy(bytes.begin(), bytes.end(), t.addr);
    t.type = type;
    return t;
}

TEST(Hash, TaggedAddressKeys)
{
    Tagged v4 = tagged(1, {10, 0, 0, 1});
    Tagged v6 = tagged(2, {0x20, 0x01, 0x0d, 0xb8});
    Tagged none = tagged(0, {});
    // A key of type 0 hashes to 0.
    EXPECT_EQ(hash_hvxaddrvalue(&none, 0), 0u);
    // The hash starts at the address length and covers the address bytes.
    unsigned h = 4;
    for (unsigned char c : {10, 0, 0, 1})
        h = ((h << 5) ^ (h >> 3)) + c;
    EXPECT_EQ(hash_hvxaddrvalue(&v4, 0), h);
    // Unlike the integer kind, this comparison orders keys: type 1 sorts before type 2.
    EXPECT_EQ(hash_hvxaddrcmp(&v4, &v6, 0), -1);
    EXPECT_EQ(hash_hvxaddrcmp(&v6, &v4, 0), 1);
    Tagged v4copy = v4;
    EXPECT_EQ(hash_hvxaddrcmp(&v4, &v4copy, 0), 0);
}

// Each key kind finds an equal key held in a different object.
TEST(Hash, KeyKindsFindEqualCopies)
{
    struct Kind {
        const char *name;
        hash_func_t hf;
        hash_cmp_t cf;
        // arg is passed to the hash and compare functions; for the bytes kind it is the 12-byte
        // key length.
        intptr_t arg;
        size_t size;
    } kinds[] = {
        {"string", hash_strvalue, hash_strcmp, 0, 0},
        {"bytes", hash_bytevalue, hash_bytecmp, 12, 12},
        {"addr6", hash_addr6value, hash_addr6cmp, 0, 16},
        {"dual address", hash_hvuaddrvalue, hash_hvuaddrcmp, 0, 20},
        {"tagged address", hash_hvxaddrvalue, hash_hvxaddrcmp, 0, sizeof(Tagged)},
    };
    for (const Kind &k : kinds) {
        hv_hash *t = make(4, k.hf, k.cf, k.arg);
        std::vector<std::vector<char>> stored, probes;
        for (int i = 0; i < 50; ++i) {
            // A size of 0 marks strings, which get 9 bytes: room for "key49" and its terminator.
            std::vector<char> key(k.size ? k.size : 9, 0);
            if (k.size == sizeof(Tagged)) {
                // Tagged keys alternate between types 1 and 2 and differ in the fourth address
                // byte.
                Tagged a = tagged(i % 2 ? 1 : 2, {1, 2, 3, static_cast<unsigned char>(i)});
                memcpy(key.data(), &a, sizeof a);
            } else {
                // Every other kind holds "keyN" at the front of a zero-filled buffer, so keys
                // differ within the first 12 bytes that the bytes kind compares.
                snprintf(key.data(), key.size(), "key%d", i);
            }
            stored.push_back(key);
            // stored and probes are separate buffers with equal contents, so each lookup must find
            // its key by value, not by address.
            probes.push_back(key);
        }
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(hash_insert(t, stored[i].data(), int_ptr(100 + i)), i + 1) << k.name;
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(hash_lookup(t, probes[i].data()), int_ptr(100 + i)) << k.name << i;
            // hash_lookkey hands back the stored key's buffer, not the probe.
            EXPECT_EQ(hash_lookkey(t, probes[i].data()), stored[i].data()) << k.name << i;
        }
        EXPECT_EQ(hash_delete(t, probes[7].data()), int_ptr(107)) << k.name;
        EXPECT_EQ(hash_lookup(t, probes[7].data()), nullptr) << k.name;
        EXPECT_EQ(hash_nelements(t), 49) << k.name;
        hash_destroy(t);
    }
}

// Values are recorded as they are and keys negated, so one multiset shows which side each release
// came from.
std::multiset<intptr_t> released;
void release_value(void *p)
{
    released.insert(reinterpret_cast<intptr_t>(p));
}
void release_key(void *p)
{
    released.insert(-reinterpret_cast<intptr_t>(p));
}

TEST(Hash, DestructorsSkipSmallIntegers)
{
    released.clear();
    hv_hash *t = hash_create_with_destr(8, nullptr, nullptr, release_value, release_key, 0);
    // Destructors are called only once this flag is on; the tests below show that nothing is
    // released without it.
    hash_dodestr(t);
    hash_insert(t, int_ptr(16), int_ptr(16));
    hash_insert(t, int_ptr(17), int_ptr(17));
    hash_insert(t, int_ptr(0), int_ptr(40));
    hash_delete(t, int_ptr(16));
    hash_delete(t, int_ptr(17));
    hash_delete(t, int_ptr(0));
    // Key and value 16 and key 0 are not released, while 17 and the value 40 are. Destructors
    // therefore skip small integers.
    EXPECT_EQ(released, (std::multiset<intptr_t>{17, -17, 40}));
    hash_destroy(t);
}

TEST(Hash, ReplacingReleasesOldObjectsOnlyWithDestructorsOn)
{
    struct Key {
        int id;
    };
    auto hf = [](const void *k, intptr_t) { return unsigned(static_cast<const Key *>(k)->id); };
    auto cf = [](const void *a, const void *b, intptr_t) {
        return static_cast<const Key *>(a)->id == static_cast<const Key *>(b)->id ? 0 : 1;
    };
    // k1 and k2 are distinct objects with the same id, so inserting k2 replaces the entry made
    // with k1.
    static Key k1{5}, k2{5};
    released.clear();
    hv_hash *t = hash_create_with_destr(
        8, hf, cf, release_value, [](void *k) { released.insert(-static_cast<Key *>(k)->id); }, 0);
    EXPECT_EQ(hash_insert(t, &k1, int_ptr(100)), 1);
    // The count stays 1. With destructors off, neither the old value 100 nor k1 is released,
    // although hash_lookkey now returns k2, so the key is replaced too.
    EXPECT_EQ(hash_insert(t, &k2, int_ptr(200)), 1);
    EXPECT_TRUE(released.empty());
    EXPECT_EQ(hash_lookkey(t, &k1), &k2);

    hash_dodestr(t);
    EXPECT_EQ(hash_insert(t, &k1, int_ptr(300)), 1);
    // With destructors on, replacing releases the old value 200 and the old key k2, recorded as
    // -5.
    EXPECT_EQ(released, (std::multiset<intptr_t>{200, -5}));
    // Storing the stored key and value again releases neither.
    released.clear();
    EXPECT_EQ(hash_insert(t, &k1, int_ptr(300)), 1);
    EXPECT_TRUE(released.empty());
    EXPECT_EQ(hash_lookup(t, &k2), int_ptr(300));
    EXPECT_EQ(hash_nelements(t), 1);

    // Destroying releases whenever destructors are set, flag or not.
    hash_undo_destr(t);
    hash_destroy(t);
    EXPECT_EQ(released, (std::multiset<intptr_t>{300, -5}));
}

TEST(Hash, DeleteAllKeepsTableUsable)
{
    released.clear();
    // Only a value destructor is set; the keys are plain integers.
    hv_hash *t = hash_create_with_destr(4, nullptr, nullptr, release_value, nullptr, 0);
    for (int i = 20; i < 30; ++i)
        hash_insert(t, int_ptr(i), int_ptr(i));
    hash_delete_all(t);
    // With the flag off, clearing releases none of the ten values, and the table stays usable
    // afterwards.
    EXPECT_TRUE(released.empty());
    EXPECT_EQ(hash_nelements(t), 0);
    EXPECT_EQ(hash_lookup(t, int_ptr(20)), nullptr);
    hash_dodestr(t);
    hash_insert(t, int_ptr(50), int_ptr(50));
    hash_delete_all(t);
    EXPECT_EQ(released, std::multiset<intptr_t>{50});
    hash_destroy(t);
}

// Counts calls of the resize callback set on each table.
int resizes_seen;

// Inserts 1..grow_to, then deletes from the top down to shrink_to, and
// records the bucket count after each step named in the case.
TEST(Hash, GrowthAndShrinkThresholds)
{
    struct Step {
        int count; // element count reached by inserting or deleting
        int buckets;
    };
    struct Case {
        const char *name;
        int buckets;
        // Direction 1 grows, 2 shrinks, 3 does both and 0 does neither. In "both ways", a count
        // reaching trigger × buckets multiplies the buckets by the factor: 512 = 2 × 256 takes 256
        // to 1024. A count falling to buckets / factor halves them: 1024 = 4096 / 4 takes 4096 to
        // 2048. The size never drops below the 256 it was created with. "Grow only" doubles at 4 ×
        // 256 = 1024. In "capped", growth to 1024 would pass max_size 512, so the size stays 256.
        int direction, factor, trigger, max_size;
        std::vector<Step> steps;
    } cases[] = {
        {"both ways",
         256,
         3,
         4,
         2,
         131072,
         {{511, 256},
          {512, 1024},
          {2047, 1024},
          {2048, 4096},
          {1025, 4096},
          {1024, 2048},
          {513, 2048},
          {512, 1024},
          {257, 1024},
          {256, 512},
          {129, 512},
          {128, 256},
          {0, 256}}},
        {"grow only", 256, 1, 2, 4, 131072, {{1023, 256}, {1024, 512}, {0, 512}}},
        {"shrink only", 256, 2, 2, 2, 131072, {{4000, 256}, {0, 256}}},
        {"static", 256, 0, 2, 2, 131072, {{4000, 256}, {0, 256}}},
        {"capped", 256, 3, 4, 2, 512, {{600, 256}}},
    };
    for (const Case &c : cases) {
        hv_hash *t = make(c.buckets);
        HashResizeMode *mode = nullptr;
        ASSERT_EQ(HashResizeMode_create(&mode), 0);
        EXPECT_EQ(HashResizeMode_set_direction(mode, c.direction), 0);
        EXPECT_EQ(HashResizeMode_set_method(mode, 1, c.factor, c.trigger), 0);
        EXPECT_EQ(HashResizeMode_set_max_size(mode, c.max_size), 0);
        EXPECT_EQ(hash_set_dynamic_size(t, mode), 0) << c.name;
        // The table keeps its own copy of the settings, as the resizes after this destroy show.
        HashResizeMode_destroy(mode);
        resizes_seen = 0;
        hash_set_resize_cb(t, [](hv_hash *, intptr_t) { resizes_seen++; });
        int n = 0;
        int changes = 0;
        int last_size = hash_get_size(t);
        for (const Step &s : c.steps) {
            for (; n < s.count; ++n)
                EXPECT_GE(hash_insert(t, int_ptr((n + 1) * 7), int_ptr(n + 1)), 1);
            for (; n > s.count; --n)
                EXPECT_EQ(hash_delete(t, int_ptr(n * 7)), int_ptr(n));
            EXPECT_EQ(hash_get_size(t), s.buckets) << c.name << " at " << s.count;
            changes += hash_get_size(t) != last_size;
            last_size = hash_get_size(t);
            // Every 97th key is spot-checked, so each rehash must have kept them.
            for (int i = 1; i <= n; i += 97)
                ASSERT_EQ(hash_lookup(t, int_ptr(i * 7)), int_ptr(i)) << c.name;
        }
        // No step crosses more than one threshold, so each size change seen between steps stands
        // for exactly one callback.
        EXPECT_EQ(resizes_seen, changes) << c.name;
        // The original size is kept through every resize.
        EXPECT_EQ(hash_orig_size(t), c.buckets);
        hash_destroy(t);
    }
}

TEST(Hash, ResizeModeChecks)
{
    HashResizeMode *mode = nullptr;
    ASSERT_EQ(HashResizeMode_create(&mode), 0);
    int method, factor, trigger, direction, max_size;
    ASSERT_EQ(HashResizeMode_get_method(mode, &method, &factor, &trigger), 0);
    ASSERT_EQ(HashResizeMode_get_direction(mode, &direction), 0);
    ASSERT_EQ(HashResizeMode_get_max_size(mode, &max_size), 0);
    // The defaults are limit 131072, method 1, direction 3 (both ways), factor 4 and trigger 2.
    EXPECT_EQ((std::vector<int>{max_size, method, direction, factor, trigger}),
              (std::vector<int>{131072, 1, 3, 4, 2}));

    struct {
        int method, factor, trigger, rc;
    } methods[] = {{1, 2, 8, 0},  {1, 8, 2, 0},  {0, 4, 2, -1}, {2, 4, 2, -1}, {1, 0, 2, -1},
                   {1, 1, 2, -1}, {1, 9, 2, -1}, {1, 4, 1, -1}, {1, 4, 9, -1}};
    for (auto m : methods) {
        HashResizeMode before = *mode;
        EXPECT_EQ(HashResizeMode_set_method(mode, m.method, m.factor, m.trigger), m.rc);
        if (m.rc) {
            EXPECT_EQ(mode->factor, before.factor);
            EXPECT_EQ(mode->trigger, before.trigger);
        }
    }
    EXPECT_EQ(HashResizeMode_set_direction(mode, 5), -1);
    // The rejected direction leaves the default 3 in place.
    EXPECT_EQ(mode->direction, 3);
    EXPECT_EQ(HashResizeMode_get_method(mode, nullptr, &factor, &trigger), -1);

    hv_hash *t = make(1024);
    HashResizeMode_set_max_size(mode, 512);
    // A limit of 512 is below the table's 1024 buckets, so both verification and setting the mode
    // fail.
    EXPECT_EQ(HashResizeMode_verify_params(t, mode), -1);
    EXPECT_EQ(hash_set_dynamic_size(t, mode), -1);
    EXPECT_EQ(hash_set_dynamic_size(t, nullptr), -1);
    HashResizeMode *own = nullptr;
    ASSERT_EQ(hash_get_dynamic_size(t, &own), 0);
    // A new table's own mode is static, with the default limit.
    EXPECT_EQ(own->direction, 0);
    EXPECT_EQ(own->max_size, 131072);
    // A new table never resizes, not even on request.
    EXPECT_EQ(hash_trigger_resize(t, nullptr), -1);
    HashResizeMode_set_max_size(mode, 131072);
    HashResizeMode_set_direction(mode, 1);
    // Factor 8 from the last accepted method call takes the empty table from 1024 buckets to 8192
    // when growth is forced.
    EXPECT_EQ(hash_trigger_resize(t, mode), 0);
    EXPECT_EQ(hash_get_size(t), 8192);
    HashResizeMode_destroy(mode);
    hash_destroy(t);
}

TEST(Hash, Iteration)
{
    hv_hash *t = make(4);
    hash_iterator *it = hash_iterator_create(t);
    // An iterator on an empty table yields nothing and sits on no entry.
    EXPECT_EQ(hash_iterator_next(it), nullptr);
    EXPECT_EQ(hash_iterator_get_hashent(it), nullptr);
    hash_iterator_destroy(it);

    for (int i = 1; i <= 20; ++i)
        hash_insert(t, int_ptr(i * 100), int_ptr(i));
    std::set<intptr_t> seen;
    it = hash_iterator_create(t);
    for (void *v; (v = hash_iterator_next(it));)
        seen.insert(reinterpret_cast<intptr_t>(v));
    EXPECT_EQ(seen.size(), 20u);
    // hash_iterator_set_begin rewinds the exhausted iterator. A copy starts at the same position
    // and compares equal until it moves.
    hash_iterator_set_begin(it);
    hash_iterator *copy = hash_iterator_copy(it);
    EXPECT_TRUE(hash_iterator_equal(it, copy));
    // Moving onto an entry returns 1.
    EXPECT_EQ(hash_iterator_next_ent(copy), 1);
    EXPECT_FALSE(hash_iterator_equal(it, copy));
    hash_iterator_set_end(copy);
    hash_iterator *end = hash_iterator_create(t);
    hash_iterator_set_end(end);
    // An iterator set to the end equals any other end iterator on the same table.
    EXPECT_TRUE(hash_iterator_equal(copy, end));
    hash_iterator_free(copy);

    // hash_find_hashent_new places a new iterator on the key's entry; a missing key gives one
    // equal to the end.
    hash_iterator *at = hash_find_hashent_new(t, int_ptr(700));
    EXPECT_EQ(hash_iterator_get_val(at), int_ptr(7));
    EXPECT_EQ(hash_iterator_get_key(at), int_ptr(700));
    hash_iterator_destroy(at);
    at = hash_find_hashent_new(t, int_ptr(701));
    EXPECT_TRUE(hash_iterator_equal(at, end));
    hash_iterator_destroy(at);
    hash_iterator_destroy(end);

    // Deleting through the iterator leaves it on the next entry.
    int deleted = 0;
    hash_iterator_set_begin(it);
    while (hash_iterator_get_hashent(it))
        deleted += hash_delete_by_iter(it) != nullptr;
    EXPECT_EQ(deleted, 20);
    EXPECT_EQ(hash_nelements(t), 0);
    EXPECT_EQ(hash_delete_by_iter(it), nullptr);
    hash_iterator_destroy(it);
    hash_destroy(t);
}

TEST(Hash, FindLinkThenInsertAt)
{
    // The table keeps pointers into a and b, which outlive it here, while the literal probes find
    // them by content.
    hv_hash *t = make(2, hash_strvalue, hash_strcmp);
    std::string a = "alpha", b = "beta";
    hash_insert(t, a.data(), int_ptr(1));
    // For a missing key, hash_find_hashent returns the link where a new entry goes, which holds
    // null; hash_insert_at fills that link.
    hashent **link = hash_find_hashent(t, "beta");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(*link, nullptr);
    EXPECT_EQ(hash_insert_at(t, b.data(), int_ptr(2), link), 2);
    EXPECT_EQ(hash_lookup(t, "beta"), int_ptr(2));
    link = hash_find_hashent(t, "alpha");
    ASSERT_NE(*link, nullptr);
    EXPECT_EQ((*link)->val, int_ptr(1));
    // hash_findaddr gives the address of the stored value, so writing through it changes what
    // lookups return; a missing key gives null.
    void **slot = hash_findaddr(t, "alpha");
    *slot = int_ptr(9);
    EXPECT_EQ(hash_lookup(t, "alpha"), int_ptr(9));
    EXPECT_EQ(hash_findaddr(t, "gamma"), nullptr);
    hash_destroy(t);
}

std::vector<std::string> debug_lines;
int collect_debug_line(const char *text, void *)
{
    debug_lines.push_back(text);
    return 0;
}

// A refused growth is told behind the debug gate; the insert still counts.
TEST(Hash, RefusedGrowthIsReportedBehindTheGate)
{
    fw_set_dbgerrorfunc(collect_debug_line, nullptr);
    for (int gate : {0, 1}) {
        debug_lines.clear();
        // dodebugprt gates the debug messages. With 0, nothing reaches the callback, while the
        // inserts behave the same.
        dodebugprt = gate;
        hv_hash *t = make(256);
        // The 512th insert reaches trigger 2 × 256 and asks for factor 4, that is 1024 buckets,
        // which is above the 512 limit. The table stays at 256, and every insert still returns its
        // count.
        HashResizeMode mode{512, 1, 1, 4, 2, nullptr};
        ASSERT_EQ(hash_set_dynamic_size(t, &mode), 0);
        for (int i = 1; i <= 512; ++i)
            ASSERT_EQ(hash_insert(t, int_ptr(i), int_ptr(i)), i);
        EXPECT_EQ(hash_get_size(t), 256);
        std::vector<std::string> want;
        if (gate)
            want = {"hash_resize_calc_new_size: New size (1024) excceeds size limit (512)\n",
                    "hash_do_resize: Unable to set new hash size or hash cannot resize\n"};
        EXPECT_EQ(debug_lines, want);
        hash_destroy(t);
    }
    // Both globals are reset, so later tests run with the gate closed and no callback.
    dodebugprt = 0;
    fw_set_dbgerrorfunc(nullptr, nullptr);
}

TEST(Hash, StatisticsLine)
{
    hv_hash *t = _hash_create(8, nullptr, nullptr, 0, "table.cc", 12);
    hash_insert(t, int_ptr(1), int_ptr(1));
    hash_insert(t, int_ptr(9), int_ptr(9)); // same bucket as 1
    hash_insert(t, int_ptr(2), int_ptr(2));
    debug_lines.clear();
    fw_seterrorfunc(collect_debug_line, nullptr);
    // hash_debug returns the mem_size it prints: 4 × (8 + 3 × 3 + 19) = 144 for 8 buckets and 3
    // elements.
    EXPECT_EQ(hash_debug(t), 4 * (8 + 3 * 3 + 19));
    fw_seterrorfunc(nullptr, nullptr);
    ASSERT_EQ(debug_lines.size(), 1u);
    char address[32];
    // The table address is printed with %x, as its low 32 bits.
    snprintf(address, sizeof address, "0x%x", unsigned(reinterpret_cast<uintptr_t>(t)));
    // Keys 1 and 9 share a bucket and key 2 has its own, so 2 of 8 buckets are used. The average
    // lookup is 3 elements over 2 buckets, 1.5.
    EXPECT_EQ(debug_lines[0],
              std::string("hash ") + address +
                  " created in table.cc:12 : nelements=3 hash_size=8 mem_size=144 slot_utilzation "
                  "0.250000 (2 of 8) avg lookup 1.500000\n");
    hash_destroy(t);
}

} // namespace
