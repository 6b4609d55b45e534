// Reading bodies a peer sent: items that run past the end, lengths and
// counts that must not be trusted, strings without their NUL, information
// objects of the wrong type, and where each reading starts.
#include <cstring>

#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "dg_test_support.h"

namespace {

using DgScan = DgTest;

struct TruncatedCase {
    const char *what;
    Bytes body;
    int (*read)(_NexalDatagram *dg);
};

// Reads the formats through one set of outputs.
struct Out {
    char c;
    int16_t h;
    int32_t d, n = 8, arr[8];
    int64_t l;
    uint32_t a;
    uint16_t p;
    char *s, *b;
    NexalInfo info = {NEXAL_INFO_SET, nullptr};
} out;

// Each body ends before its item does; every reading fails with errno 15.
// Some lengths are ones for which the cursor plus the length wraps.
const TruncatedCase kTruncated[] = {
    {"char", {}, [](auto *dg) { return dg_scanf(dg, "c", &out.c); }},
    {"short", {1}, [](auto *dg) { return dg_scanf(dg, "h", &out.h); }},
    {"int", {1, 2, 3}, [](auto *dg) { return dg_scanf(dg, "d", &out.d); }},
    {"int64", {1, 2, 3, 4, 5, 6, 7}, [](auto *dg) { return dg_scanf(dg, "L", &out.l); }},
    {"address", {1, 2, 3}, [](auto *dg) { return dg_scanf(dg, "a", &out.a); }},
    {"port", {1}, [](auto *dg) { return dg_scanf(dg, "p", &out.p); }},
    {"string one byte short", {0, 0, 0, 4, 'a', 'b', 0}, [](auto *dg) { return dg_scanf(dg, "s", &out.s); }},
    {"string length cut", {0, 0, 0}, [](auto *dg) { return dg_scanf(dg, "s", &out.s); }},
    {"string length negative",
     {0xFF, 0xFF, 0xFF, 0xFE, 0},
     [](auto *dg) { return dg_scanf(dg, "s", &out.s); }},
    {"string length wraps",
     {0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 'a', 0},
     [](auto *dg) { return dg_scanf(dg, "ds", &out.d, &out.s); }},
    {"block one byte short", {0, 0, 0, 2, 'a'}, [](auto *dg) { return dg_scanf(dg, "b", &out.b, &out.n); }},
    // Only -1 is the null block; other negative lengths are no length.
    {"block length -5",
     {0xFF, 0xFF, 0xFF, 0xFB},
     [](auto *dg) { return dg_scanf(dg, "+b", &out.b, &out.n); }},
    {"block length -2^31", {0x80, 0, 0, 0, 'a'}, [](auto *dg) { return dg_get_buf(dg, &out.b, &out.n); }},
    {"block length wraps",
     {0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 'a', 0},
     [](auto *dg) { return dg_scanf(dg, "db", &out.d, &out.b, &out.n); }},
    {"array one element short",
     {0, 0, 0, 2, 0, 0, 0, 1},
     [](auto *dg) { return dg_scanf(dg, "D", &out.n, out.arr); }},
    {"information text wraps",
     {0, 0, 0, 1, 0x7F, 0xFF, 0xFF, 0xFD, '(', 'a', ')'},
     [](auto *dg) { return dg_scanf(dg, "i", &out.info); }},
};

TEST_F(DgScan, ItemsPastTheEndOfTheBodyFail)
{
    for (const auto &c : kTruncated) {
        SCOPED_TRACE(c.what);
        Bytes body = c.body;
        _NexalDatagram dg = reading(body);
        nexal_errno = 0;
        out.n = 8;
        EXPECT_EQ(c.read(&dg), -1);
        EXPECT_EQ(nexal_errno, NEXAL_ERR_DG_SHORT_READ);
        EXPECT_EQ(out.info.set, nullptr);
    }
}

// A string whose last byte is not the NUL fails the whole reading, so no
// caller ever sees success with a null string.
TEST_F(DgScan, StringWithoutItsNulFailsTheReading)
{
    collect_lines();
    Bytes body = {0, 0, 0, 2, 'a', 'b', 0, 0, 0, 1};
    _NexalDatagram dg = reading(body);
    char *s = dg.body;
    int32_t after = 0;
    EXPECT_EQ(dg_scanf(&dg, "sd", &s, &after), -1);
    EXPECT_EQ(s, dg.body) << "the output is left as it was";
    EXPECT_EQ(after, 0) << "the reading stops at the string";
    EXPECT_TRUE(wrote("Not a NULL-terminated string in datagram"));
    dg_start_get(&dg);
    EXPECT_EQ(dg_get_str(&dg), nullptr);
    EXPECT_EQ(dg.cursor, 6) << "the cursor is past the string's bytes";

    Bytes info_body = {0, 0, 0, 1, 0, 0, 0, 3, '(', 'a', ')'};
    dg = reading(info_body);
    NexalInfo info = {NEXAL_INFO_SET, nullptr};
    EXPECT_EQ(dg_scanf(&dg, "i", &info), -1);
    EXPECT_EQ(info.set, nullptr);
}

// The array count is compared unsigned with the caller's capacity, so a
// negative count never fits.
TEST_F(DgScan, ArrayCountMustFitTheCapacity)
{
    collect_lines();
    struct {
        Bytes count;
        int capacity;
        int rc;
    } cases[] = {
        {{0, 0, 0, 5}, 4, -1},
        {{0, 0, 0, 5}, 5, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 4, -1},
        {{0x80, 0, 0, 0}, 4, -1},
    };
    for (const auto &c : cases) {
        Bytes body = c.count;
        for (int i = 0; i < 5; ++i)
            body.insert(body.end(), {0, 0, 0, static_cast<uint8_t>(i)});
        _NexalDatagram dg = reading(body);
        int n = c.capacity, values[5] = {};
        EXPECT_EQ(dg_scanf(&dg, "D", &n, values), c.rc) << "capacity " << c.capacity;
        if (c.rc == 0) {
            EXPECT_EQ(n, 5);
            EXPECT_EQ(values[4], 4);
        }
    }
    EXPECT_TRUE(wrote("scan for vec of len 5 but have place for only 4"));
    EXPECT_TRUE(wrote("scan for vec of len -1 but have place for only 4"));
}

TEST_F(DgScan, InformationObjectMustHaveTheTypeOnTheWire)
{
    collect_lines();
    Bytes body = {0, 0, 0, 2, 0, 0, 0, 5, '(', 'a', ')', '\n', 0};
    _NexalDatagram dg = reading(body);
    NexalInfo info = {NEXAL_INFO_SET, nullptr};
    EXPECT_EQ(dg_scanf(&dg, "i", &info), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_INFO);
    EXPECT_TRUE(wrote("Bad info types: 2 1\n"));
    EXPECT_EQ(dg_scanf(&dg, "i", static_cast<NexalInfo *>(nullptr)), 0) << "no object: read and dropped";
    EXPECT_EQ(dg.cursor, dg.length);

    // A text that does not parse, and an empty text that leaves no set.
    Bytes bad = {0, 0, 0, 1, 0, 0, 0, 3, '(', '(', 0};
    dg = reading(bad);
    nexal_errno = 0;
    info.set = fwobj_new("old");
    EXPECT_EQ(dg_scanf(&dg, "i", &info), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_INFO);
    EXPECT_EQ(info.set, nullptr);
    Bytes empty = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    dg = reading(empty);
    info.set = fwobj_new("old");
    EXPECT_EQ(dg_scanf(&dg, "i", &info), 0);
    EXPECT_EQ(info.set, nullptr);
}

// Each reading starts at the beginning of the body unless its format
// begins with '+'.
TEST_F(DgScan, PlusContinuesAtTheCursor)
{
    Bytes body = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
    _NexalDatagram dg = reading(body);
    int32_t v = 0;
    ASSERT_EQ(dg_scanf(&dg, "d", &v), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(dg_scanf(&dg, "d", &v), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(dg_scanf(&dg, "+d", &v), 0);
    EXPECT_EQ(v, 2);
    ASSERT_EQ(dg_scanf(&dg, "+d", &v), 0);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(dg_scanf(&dg, "+d", &v), -1);
    dg_start_get(&dg);
    ASSERT_EQ(dg_scanf(&dg, "+d", &v), 0);
    EXPECT_EQ(v, 1);
}

TEST_F(DgScan, UnknownLettersAreSkippedWithALine)
{
    collect_lines();
    char buffer[16];
    _NexalDatagram dg;
    dg_init(&dg, nullptr, 0x402, buffer, sizeof buffer);
    ASSERT_EQ(dg_printf(&dg, "dxd", 1, 2), 0);
    EXPECT_EQ(body_of(dg), (Bytes{0, 0, 0, 1, 0, 0, 0, 2}));
    int32_t a = 0, b = 0;
    ASSERT_EQ(dg_scanf(&dg, "d+d", &a, &b), 0) << "'+' counts only at the start";
    EXPECT_EQ(b, 2);
    EXPECT_EQ(dg_sizeof("dxd"), 8);
    EXPECT_TRUE(wrote("bad format in dg_vprintf: dxd"));
    EXPECT_TRUE(wrote("bad format in dg_scanf: d+d"));
    EXPECT_TRUE(wrote("bad format in dg_sizeof: dxd"));
}

TEST_F(DgScan, SizesThatDoNotFitAnIntAreRefused)
{
    EXPECT_EQ(dg_sizeof(nullptr), 0);
    EXPECT_EQ(dg_sizeof(""), 0);
    EXPECT_EQ(dg_sizeof("D", 0x7FFFFFFF), -1);
    EXPECT_EQ(dg_sizeof("bb", 0x7FFFFFF0, 0x7FFFFFF0), -1);
    EXPECT_EQ(dg_sizeof_int_arr(0x40000000), -1);
    EXPECT_EQ(dg_sizeof_buf(0x7FFFFFFF), -1);
    EXPECT_EQ(dg_sizeof_int_arr(2), 12);
    EXPECT_EQ(dg_sizeof_buf(2), 6);
    EXPECT_EQ(dg_sizeof_str(nullptr), 4);
    EXPECT_EQ(dg_sizeof_str("ab"), 7);
}

} // namespace
