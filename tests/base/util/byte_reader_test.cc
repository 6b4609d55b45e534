#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include "base/util/byte_reader.h"

namespace {

// The expected numbers were read from the same bytes by Python's struct
// module: unpack('>H'), ('>I'), ('>Q'), ('<I') and, on this little-endian
// host, ('=H') and ('=I').
const unsigned char bytes[] = {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xff};

hvByteReader over(size_t n)
{
    return hvreader_over(bytes, n);
}

// Every take on an input of exactly its size and of one byte less: the
// first takes it all, the second fails and leaves the reader where it was.
TEST(ByteReader, EachTakeFitsExactlyAndRefusesOneShort)
{
    struct Case {
        const char *name;
        size_t size;
        uint64_t want;
        std::function<int(hvByteReader *, uint64_t *)> take;
    } cases[] = {
        {"u8", 1, 0x80,
         [](hvByteReader *r, uint64_t *v) {
             uint8_t x = 0;
             int rc = hvreader_take_u8(r, &x);
             *v = x;
             return rc;
         }},
        {"be16", 2, 0x8001,
         [](hvByteReader *r, uint64_t *v) {
             uint16_t x = 0;
             int rc = hvreader_take_be16(r, &x);
             *v = x;
             return rc;
         }},
        {"be32", 4, 0x80010203,
         [](hvByteReader *r, uint64_t *v) {
             uint32_t x = 0;
             int rc = hvreader_take_be32(r, &x);
             *v = x;
             return rc;
         }},
        {"be64", 8, 0x8001020304050607,
         [](hvByteReader *r, uint64_t *v) {
             uint64_t x = 0;
             int rc = hvreader_take_be64(r, &x);
             *v = x;
             return rc;
         }},
        {"le32", 4, 0x03020180,
         [](hvByteReader *r, uint64_t *v) {
             uint32_t x = 0;
             int rc = hvreader_take_le32(r, &x);
             *v = x;
             return rc;
         }},
        {"host16", 2, 0x0180,
         [](hvByteReader *r, uint64_t *v) {
             uint16_t x = 0;
             int rc = hvreader_take_host16(r, &x);
             *v = x;
             return rc;
         }},
        {"host32", 4, 0x03020180,
         [](hvByteReader *r, uint64_t *v) {
             uint32_t x = 0;
             int rc = hvreader_take_host32(r, &x);
             *v = x;
             return rc;
         }},
        {"bytes", 9, 0xff,
         [](hvByteReader *r, uint64_t *v) {
             const unsigned char *at = nullptr;
             int rc = hvreader_take_bytes(r, 9, &at);
             *v = rc == 0 ? at[8] : 0;
             return rc;
         }},
    };
    for (const Case &c : cases) {
        hvByteReader r = over(c.size);
        uint64_t value = 0;
        ASSERT_EQ(c.take(&r, &value), 0) << c.name;
        EXPECT_EQ(value, c.want) << c.name;
        EXPECT_TRUE(hvreader_done(&r)) << c.name;
        EXPECT_EQ(c.take(&r, &value), -1) << c.name << " past the end";

        hvByteReader short_by_one = over(c.size - 1);
        EXPECT_EQ(c.take(&short_by_one, &value), -1) << c.name;
        EXPECT_EQ(short_by_one.at, bytes) << c.name;
        EXPECT_EQ(short_by_one.left, c.size - 1) << c.name;
    }
}

TEST(ByteReader, TakesInOrderAndASmallerTakeFollowsAFailedOne)
{
    hvByteReader r = over(sizeof bytes);
    uint64_t big;
    ASSERT_EQ(hvreader_take_be64(&r, &big), 0);
    uint32_t word = 7;
    EXPECT_EQ(hvreader_take_be32(&r, &word), -1);
    EXPECT_EQ(word, 7u);
    EXPECT_FALSE(hvreader_done(&r));
    uint8_t last = 0;
    ASSERT_EQ(hvreader_take_u8(&r, &last), 0);
    EXPECT_EQ(last, 0xff);
    EXPECT_TRUE(hvreader_done(&r));
}

// A length taken from the input that exceeds what remains, by one or by
// the most a size can say, takes nothing; a null or negative input reads
// as nothing.
TEST(ByteReader, ALengthLargerThanWhatRemainsTakesNothing)
{
    for (size_t n : {size_t(10), size_t(-1), size_t(-1) / 2 + 1}) {
        hvByteReader r = over(sizeof bytes);
        const unsigned char *at = nullptr;
        EXPECT_EQ(hvreader_take_bytes(&r, n, &at), -1) << n;
        EXPECT_EQ(at, nullptr);
        EXPECT_EQ(r.left, sizeof bytes);
    }
    for (int len : {0, -1, -9}) {
        hvByteReader r = hvreader_over_int(bytes, len);
        uint8_t b;
        EXPECT_EQ(hvreader_take_u8(&r, &b), -1) << len;
        EXPECT_TRUE(hvreader_done(&r)) << len;
    }
    hvByteReader none = hvreader_over(nullptr, 4);
    uint32_t word;
    EXPECT_EQ(hvreader_take_host32(&none, &word), -1);
    EXPECT_TRUE(hvreader_done(&none));
}

TEST(ByteReader, TakesATextWithOneNulLastOnly)
{
    struct Case {
        std::string input;
        size_t n;
        bool ok;
    } cases[] = {
        {std::string("cn=a\0", 5), 5, true},
        {std::string("\0", 1), 1, true},
        {std::string("cn=a\0rest", 9), 5, true}, // the text, then more input
        {"cn=a", 4, false},                      // no NUL
        {std::string("cn\0=a\0", 6), 6, false},  // a NUL inside
        {std::string("cn=a\0\0", 6), 6, false},  // two NULs at the end
        {std::string("cn=a\0", 5), 6, false},    // longer than what remains
        {std::string("cn=a\0", 5), 0, false},    // no room for a NUL
    };
    for (const Case &c : cases) {
        hvByteReader r = hvreader_over(c.input.data(), c.input.size());
        const char *text = nullptr;
        EXPECT_EQ(hvreader_take_text(&r, c.n, &text), c.ok ? 0 : -1) << c.input << " " << c.n;
        EXPECT_EQ(r.left, c.ok ? c.input.size() - c.n : c.input.size()) << c.input << " " << c.n;
        if (c.ok) {
            EXPECT_EQ(std::string(text, c.n), c.input.substr(0, c.n));
        }
    }
}

// A length-prefixed field is taken whole with its length, or not at all.
TEST(ByteReader, TakesALengthPrefixedFieldOrNothing)
{
    struct Case {
        std::string input;
        size_t width;
        int rc;
        std::string field;
    } cases[] = {
        {std::string("\x03"
                     "abc",
                     4),
         1, 0, "abc"},
        {std::string("\x00\x02"
                     "ab"
                     "z",
                     5),
         2, 0, "ab"},
        {std::string("\x00\x00\x03"
                     "abc",
                     6),
         3, 0, "abc"},
        {std::string("\x00\x00\x00\x00", 4), 4, 0, ""},
        {std::string("\x04"
                     "abc",
                     4),
         1, -1, ""}, // one byte short
        {std::string("\xff\xff\xff\xff"
                     "ab",
                     6),
         4, -1, ""},                         // the largest length
        {std::string("\x00", 1), 2, -1, ""}, // the length cut
        {std::string("\x01"
                     "a",
                     2),
         0, -1, ""}, // no such width
        {std::string("\x00\x00\x00\x00\x01"
                     "a",
                     6),
         5, -1, ""},
    };
    for (const Case &c : cases) {
        hvByteReader r = hvreader_over(c.input.data(), c.input.size());
        const unsigned char *at = nullptr;
        size_t n = 99;
        ASSERT_EQ(hvreader_take_field_be(&r, c.width, &at, &n), c.rc) << c.width << " " << c.input.size();
        if (c.rc == 0) {
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(at), n), c.field);
            EXPECT_EQ(r.left, c.input.size() - c.width - n);
        } else {
            EXPECT_EQ(r.at, reinterpret_cast<const unsigned char *>(c.input.data()));
            EXPECT_EQ(r.left, c.input.size());
            EXPECT_EQ(n, 99u);
        }
    }
}

// The bytes given, then n bytes of 0xaa.
std::string der(std::initializer_list<unsigned char> head, size_t n = 0)
{
    return std::string(head.begin(), head.end()) + std::string(n, '\xaa');
}

// One DER value. The encodings are written by hand from the ITU-T X.690
// rules for identifiers and lengths (a short form below 128, a long form of
// length octets in its shortest form, 0x80 the indefinite length that DER
// has not, 0xff reserved); `openssl asn1parse` reads the header lengths and
// content lengths of the sound ones as the rows give them. A value that is
// taken moves the reader past it; one that is refused leaves the reader,
// the contents and the length as they were.
TEST(ByteReader, TakesOneDerValueWholeOrNothing)
{
    struct Case {
        const char *name;
        std::string input;
        uint8_t tag;
        int rc;
        size_t header; // taken: the identifier and length octets
        size_t n;      // taken: the contents' length
    } cases[] = {
        {"short form", der({0x02, 0x01, 0x05}), 0x02, 0, 2, 1},
        {"no contents", der({0x05, 0x00}), 0x05, 0, 2, 0},
        {"a constructed value, more input after", der({0x30, 0x03, 0x02, 0x01, 0x05, 0xff}), 0x30, 0, 2, 3},
        {"short form, the largest", der({0x04, 0x7f}, 127), 0x04, 0, 2, 127},
        {"long form, one octet", der({0x04, 0x81, 0x80}, 128), 0x04, 0, 3, 128},
        {"long form, two octets", der({0x04, 0x82, 0x01, 0x00}, 256), 0x04, 0, 4, 256},
        {"long form, three octets", der({0x04, 0x83, 0x01, 0x00, 0x00}, 65536), 0x04, 0, 5, 65536},

        {"another tag", der({0x02, 0x01, 0x05}), 0x04, -1, 0, 0},
        {"the primitive form of a constructed tag", der({0x10, 0x03, 0x02, 0x01, 0x05}), 0x30, -1, 0, 0},
        {"a high tag number", der({0x1f, 0x1f, 0x01, 0x05}), 0x1f, -1, 0, 0},
        {"indefinite length", der({0x30, 0x80, 0x02, 0x01, 0x05, 0x00, 0x00}), 0x30, -1, 0, 0},
        {"long form where the short one fits", der({0x04, 0x81, 0x05}, 5), 0x04, -1, 0, 0},
        {"long form, the largest short length", der({0x04, 0x81, 0x7f}, 127), 0x04, -1, 0, 0},
        {"long form with a leading zero octet", der({0x04, 0x82, 0x00, 0x80}, 128), 0x04, -1, 0, 0},
        {"the reserved length octet", der({0x04, 0xff}, 200), 0x04, -1, 0, 0},
        {"five length octets", der({0x04, 0x85, 0x01, 0x00, 0x00, 0x00, 0x00}, 8), 0x04, -1, 0, 0},
        {"contents one short", der({0x04, 0x03}, 2), 0x04, -1, 0, 0},
        {"long form, contents one short", der({0x04, 0x81, 0x80}, 127), 0x04, -1, 0, 0},
        {"the largest four-octet length", der({0x04, 0x84, 0xff, 0xff, 0xff, 0xff}, 1), 0x04, -1, 0, 0},
        {"length octets cut", der({0x04, 0x82, 0x01}), 0x04, -1, 0, 0},
        {"no length", der({0x04}), 0x04, -1, 0, 0},
        {"nothing", der({}), 0x04, -1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto *input = reinterpret_cast<const unsigned char *>(c.input.data());
        hvByteReader r = hvreader_over(input, c.input.size());
        const unsigned char *content = nullptr;
        size_t n = 99;
        ASSERT_EQ(hvreader_take_der(&r, c.tag, &content, &n), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(content, input + c.header);
            EXPECT_EQ(n, c.n);
            EXPECT_EQ(r.at, input + c.header + c.n);
            EXPECT_EQ(r.left, c.input.size() - c.header - c.n);
        } else {
            EXPECT_EQ(r.at, input);
            EXPECT_EQ(r.left, c.input.size());
            EXPECT_EQ(content, nullptr);
            EXPECT_EQ(n, 99u);
        }
    }
}

} // namespace
