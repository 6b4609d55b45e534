// Every item letter: the exact bytes dg_printf appends, the size dg_sizeof
// gives for the same values, and what dg_scanf reads back.
#include <arpa/inet.h>

#include <cstring>
#include <functional>
#include <ostream>

#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "dg_test_support.h"

namespace {

// One letter under test: print appends its values, size must equal the length of wire, wire is the
// exact body, and check reads the body back. The test then requires that the reading consumed all
// of it.
struct ItemCase {
    const char *name;
    std::function<int(_NexalDatagram *)> print;
    std::function<int()> size; // dg_sizeof of the same values
    Bytes wire;
    std::function<void(_NexalDatagram *)> check; // reads the body back
};

// The test's name already carries the case's name; the log shows the size
// of its wire form instead of the raw bytes of the case object.
void PrintTo(const ItemCase &c, std::ostream *os)
{
    *os << c.wire.size() << (c.wire.size() == 1 ? " byte" : " bytes");
}

// The 0x00 in the middle shows that a block carries zero bytes, as a string could not.
const uint8_t kBlock[3] = {0xA1, 0x00, 0xFF};
// A negative value and a value with four distinct bytes expose both sign handling and byte order.
const int kArray[3] = {1, -1, 0x01020304};

// A set of one attribute, as the information item carries it.
fwset *make_set()
{
    // A set named cfg with the one attribute x set to 1. Whoever calls this destroys the set with
    // fwset_destroy.
    fwset *set = fwobj_new("cfg");
    fwobj_put(set, "x", "1");
    return set;
}

// The text that set is expected to print as: 15 characters, or 16 with the NUL.
const char kSetText[] = "(cfg\n\t:x (1)\n)\n";

// Builds a string item's wire form: a 4-byte big-endian length that counts the NUL, then the bytes
// and the NUL. Only the low length byte is filled, so it suits texts under 255 characters.
Bytes text_item(const char *text)
{
    Bytes item = {0, 0, 0, static_cast<uint8_t>(strlen(text) + 1)};
    item.insert(item.end(), text, text + strlen(text) + 1);
    return item;
}

// Takes a by value so that it can append to it and return it.
Bytes concat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const ItemCase kCases[] = {
    {"char keeps the low byte",
     [](auto *dg) { return dg_printf(dg, "c", 0x141); },
     [] { return dg_sizeof("c"); },
     {0x41},
     [](auto *dg) {
         // 0x141 is cut to its low byte 0x41, which reads back as 'A'.
         char c = 0;
         ASSERT_EQ(dg_scanf(dg, "c", &c), 0);
         EXPECT_EQ(c, 'A');
     }},
    {"short is big-endian",
     [](auto *dg) { return dg_printf(dg, "hh", 0x0A00, -2); },
     [] { return dg_sizeof("hh"); },
     {0x0A, 0x00, 0xFF, 0xFE},
     [](auto *dg) {
         // -2 as a 16-bit two's complement value is FF FE.
         int16_t a = 0, b = 0;
         ASSERT_EQ(dg_scanf(dg, "hh", &a, &b), 0);
         EXPECT_EQ(a, 0x0A00);
         EXPECT_EQ(b, -2);
     }},
    {"int is big-endian",
     [](auto *dg) { return dg_printf(dg, "dd", 7, -1); },
     [] { return dg_sizeof("dd"); },
     {0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0xFF},
     [](auto *dg) {
         int32_t a = 0, b = 0;
         ASSERT_EQ(dg_scanf(dg, "dd", &a, &b), 0);
         EXPECT_EQ(a, 7);
         EXPECT_EQ(b, -1);
     }},
    {"64-bit integer is most significant byte first",
     [](auto *dg) { return dg_printf(dg, "L", static_cast<int64_t>(0x0102030405060708)); },
     [] { return dg_sizeof("L"); },
     {1, 2, 3, 4, 5, 6, 7, 8},
     [](auto *dg) {
         int64_t v = 0;
         ASSERT_EQ(dg_scanf(dg, "L", &v), 0);
         EXPECT_EQ(v, 0x0102030405060708);
     }},
    {"address goes in network order as held",
     [](auto *dg) { return dg_printf(dg, "a", htonl(0x0A000001)); },
     [] { return dg_sizeof("a"); },
     {0x0A, 0x00, 0x00, 0x01},
     [](auto *dg) {
         // The value is passed already in network order, and the bytes go out as held: 0x0A000001
         // becomes 0A 00 00 01.
         uint32_t a = 0;
         ASSERT_EQ(dg_scanf(dg, "a", &a), 0);
         EXPECT_EQ(a, htonl(0x0A000001));
     }},
    {"port goes in network order as held",
     [](auto *dg) { return dg_printf(dg, "p", static_cast<int>(htons(18184))); },
     [] { return dg_sizeof("p"); },
     {0x47, 0x08},
     [](auto *dg) {
         // 18184 is 0x4708, so the wire holds 47 08.
         uint16_t p = 0;
         ASSERT_EQ(dg_scanf(dg, "p", &p), 0);
         EXPECT_EQ(p, htons(18184));
     }},
    {"string counts its NUL",
     [](auto *dg) { return dg_printf(dg, "s", "ab"); },
     [] { return dg_sizeof("s", "ab"); },
     {0, 0, 0, 3, 'a', 'b', 0},
     [](auto *dg) {
         // The length 3 counts 'a', 'b' and the NUL. The string is read at offset 4, just past its
         // length.
         char *s = nullptr;
         ASSERT_EQ(dg_scanf(dg, "s", &s), 0);
         EXPECT_STREQ(s, "ab");
         EXPECT_EQ(s, dg->body + 4) << "strings are read in place";
     }},
    {"null string is the length 0 and reads as empty",
     [](auto *dg) { return dg_printf(dg, "s", static_cast<const char *>(nullptr)); },
     [] { return dg_sizeof("s", static_cast<const char *>(nullptr)); },
     {0, 0, 0, 0},
     [](auto *dg) {
         // A null string writes only the length 0 and no bytes after it.
         char *s = nullptr;
         ASSERT_EQ(dg_scanf(dg, "s", &s), 0);
         EXPECT_STREQ(s, "");
     }},
    {"empty string is its NUL alone",
     [](auto *dg) { return dg_printf(dg, "s", ""); },
     [] { return dg_sizeof("s", ""); },
     {0, 0, 0, 1, 0},
     [](auto *dg) {
         char *s = nullptr;
         ASSERT_EQ(dg_scanf(dg, "s", &s), 0);
         EXPECT_STREQ(s, "");
         EXPECT_EQ(s, dg->body + 4);
     }},
    {"block is its length and bytes",
     [](auto *dg) { return dg_printf(dg, "b", kBlock, 3); },
     [] { return dg_sizeof("b", 3); },
     {0, 0, 0, 3, 0xA1, 0x00, 0xFF},
     [](auto *dg) {
         // The block's 3 bytes include the zero, and the pointer goes into the body past the
         // 4-byte length.
         char *b = nullptr;
         int n = 0;
         ASSERT_EQ(dg_scanf(dg, "b", &b, &n), 0);
         EXPECT_EQ(b, dg->body + 4);
         EXPECT_EQ(n, 3);
     }},
    {"null block and negative length are -1 and read as null",
     [](auto *dg) { return dg_printf(dg, "bb", static_cast<const void *>(nullptr), 5, kBlock, -7); },
     [] { return dg_sizeof("bb", -1, -7); }, // dg_sizeof sees only the lengths
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     [](auto *dg) {
         // The outputs start out pointing at the body, so null afterwards shows that the reading
         // wrote them. A null block with length 5 and a negative length of -7 each go out as -1, 4
         // bytes apiece.
         char *a = dg->body, *b = dg->body;
         int na = 0, nb = 0;
         ASSERT_EQ(dg_scanf(dg, "bb", &a, &na, &b, &nb), 0);
         EXPECT_EQ(a, nullptr);
         EXPECT_EQ(na, -1);
         EXPECT_EQ(b, nullptr);
     }},
    {"empty block is the length 0",
     [](auto *dg) { return dg_printf(dg, "b", kBlock, 0); },
     [] { return dg_sizeof("b", 0); },
     {0, 0, 0, 0},
     [](auto *dg) {
         // The pointer starts null and the count starts at -1, so both changes show writes. An
         // empty block reads as a non-null pointer with a count of 0.
         char *b = nullptr;
         int n = -1;
         ASSERT_EQ(dg_scanf(dg, "b", &b, &n), 0);
         EXPECT_NE(b, nullptr);
         EXPECT_EQ(n, 0);
     }},
    {"integer array is a count and int items",
     [](auto *dg) { return dg_printf(dg, "D", 3, kArray); },
     [] { return dg_sizeof("D", 3); },
     {0, 0, 0, 3, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4},
     [](auto *dg) {
         // The wire holds the count 3 and then 1, -1 and 0x01020304 as 4-byte items: 16 bytes. n
         // goes in as the capacity and comes out as the count.
         int v[3] = {}, n = 3;
         ASSERT_EQ(dg_scanf(dg, "D", &n, v), 0) << "a capacity equal to the count is enough";
         EXPECT_EQ(n, 3);
         EXPECT_EQ(v[1], -1);
         EXPECT_EQ(v[2], 0x01020304);
     }},
    {"empty array is the count 0",
     [](auto *dg) { return dg_printf(dg, "D", 0, kArray); },
     [] { return dg_sizeof("D", 0); },
     {0, 0, 0, 0},
     [](auto *dg) {
         // An empty array needs no room, so a capacity of 1 is more than enough.
         int v[1] = {}, n = 1;
         ASSERT_EQ(dg_scanf(dg, "D", &n, v), 0);
         EXPECT_EQ(n, 0);
     }},
    {"null information object is the type 0",
     [](auto *dg) { return dg_printf(dg, "ii", static_cast<NexalInfo *>(nullptr), nullptr); },
     [] { return dg_sizeof("ii", static_cast<NexalInfo *>(nullptr), nullptr); },
     {0, 0, 0, 0, 0, 0, 0, 0},
     [](auto *dg) {
         // The first 'i' reads type 0 and keeps the preset set. The second, with a null object,
         // consumes the other zero.
         fwset *old = make_set();
         NexalInfo info = {NEXAL_INFO_SET, old};
         ASSERT_EQ(dg_scanf(dg, "ii", &info, nullptr), 0);
         EXPECT_EQ(info.set, old) << "type 0 leaves the object as it was";
         fwset_destroy(old);
     }},
    {"information object is its type and its set as text",
     [](auto *dg) {
         // The wire form is type 1 as an int, then the set's text as a string item: 4 + 4 + 16 =
         // 24 bytes.
         NexalInfo info = {NEXAL_INFO_SET, make_set()};
         int rc = dg_printf(dg, "i", &info);
         fwset_destroy(info.set);
         return rc;
     },
     [] {
         NexalInfo info = {NEXAL_INFO_SET, make_set()};
         int size = dg_sizeof("i", &info);
         fwset_destroy(info.set);
         return size;
     },
     concat({0, 0, 0, 1}, text_item(kSetText)),
     [](auto *dg) {
         // The object starts out holding another set. After the reading, info.set is the parsed
         // set named cfg with x set to 1.
         NexalInfo info = {NEXAL_INFO_SET, fwobj_new("old")};
         ASSERT_EQ(dg_scanf(dg, "i", &info), 0);
         ASSERT_NE(info.set, nullptr);
         EXPECT_STREQ(info.set->getname(), "cfg");
         EXPECT_STREQ(fwobj_get(info.set, "x"), "1");
         fwset_destroy(info.set);
     }},
    {"blanks are skipped",
     [](auto *dg) { return dg_printf(dg, " c  c ", 'x', 'y'); },
     [] { return dg_sizeof(" c  c "); },
     {'x', 'y'},
     [](auto *dg) {
         // The reading format spaces its blanks differently from the printing one and still reads
         // both bytes.
         char a = 0, b = 0;
         ASSERT_EQ(dg_scanf(dg, "c c", &a, &b), 0);
         EXPECT_EQ(b, 'y');
     }},
    {"int, string and 64-bit integer back to back",
     [](auto *dg) { return dg_printf(dg, "dsL", 7, "ab", static_cast<int64_t>(0x0102030405060708)); },
     [] { return dg_sizeof("dsL", "ab"); },
     {0, 0, 0, 7, 0, 0, 0, 3, 'a', 'b', 0, 1, 2, 3, 4, 5, 6, 7, 8},
     [](auto *dg) {
         // 4 + 7 + 8 = 19 bytes. dg_sizeof is given only the string, because the int and the
         // 64-bit integer have fixed sizes.
         int32_t d = 0;
         char *s = nullptr;
         int64_t l = 0;
         ASSERT_EQ(dg_scanf(dg, "dsL", &d, &s, &l), 0);
         EXPECT_STREQ(s, "ab");
         EXPECT_EQ(l, 0x0102030405060708);
     }},
};

// Inherits DgTest so that each case starts with the error code reset.
class DgItems : public DgTest, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(DgItems, WireBytesSizeAndReadBack)
{
    const ItemCase &c = GetParam();
    // 256 bytes hold the longest case, which is 24 bytes.
    char buffer[256];
    _NexalDatagram dg;
    ASSERT_EQ(dg_init(&dg, nullptr, 0x402, buffer, sizeof buffer), 0);
    ASSERT_EQ(c.print(&dg), 0);
    EXPECT_EQ(body_of(dg), c.wire);
    // The total length is the 12-byte header plus the item's wire bytes.
    EXPECT_EQ(dg_get_total_length(&dg), DG_HEADER_LEN + c.wire.size());
    EXPECT_EQ(c.size(), static_cast<int>(c.wire.size()));
    c.check(&dg);
    EXPECT_EQ(dg.cursor, dg.length) << "the reading consumed the whole body";
    // A successful print and read leave the error code unset.
    EXPECT_EQ(nexal_errno, 0);
}

// The case's name in camel case: "short is big-endian" is
// ShortIsBigEndian.
INSTANTIATE_TEST_SUITE_P(Letters, DgItems, ::testing::ValuesIn(kCases), [](const auto &info) {
    // Builds a test name from letters and digits only. Each run of them starts with an upper-case
    // character, so "64-bit integer" becomes 64BitInteger.
    std::string name;
    bool word_start = true;
    for (const char *p = info.param.name; *p; ++p) {
        const unsigned char ch = static_cast<unsigned char>(*p);
        if (isalnum(ch))
            name += static_cast<char>(word_start ? toupper(ch) : ch);
        // Any character that is not a letter or digit is dropped and starts a new word.
        word_start = !isalnum(ch);
    }
    return name;
});

} // namespace
