#include <gtest/gtest.h>

#include <string>

#include "sic/conn/internal/sic_reader.h"

namespace {

SicReader over(const std::string &bytes)
{
    return sic__reader(bytes.data(), int(bytes.size()));
}

TEST(SicReader, TakesNumbersInOrderAndStopsAtTheEnd)
{
    const std::string bytes("\x01\x02\x03\x04\xaa\x05", 6);
    SicReader r = over(bytes);
    uint32_t word = 0;
    ASSERT_EQ(sic__take_be32(&r, &word), 0);
    EXPECT_EQ(word, 0x01020304u);
    // Two bytes remain: a word does not fit, and the failed take leaves
    // them in place for a smaller one.
    EXPECT_EQ(sic__take_be32(&r, &word), -1);
    EXPECT_EQ(word, 0x01020304u);
    uint8_t byte = 0;
    ASSERT_EQ(sic__take_u8(&r, &byte), 0);
    EXPECT_EQ(byte, 0xaa);
    EXPECT_FALSE(sic__reader_done(&r));
    const unsigned char *at = nullptr;
    EXPECT_EQ(sic__take_bytes(&r, 2, &at), -1);
    ASSERT_EQ(sic__take_bytes(&r, 1, &at), 0);
    EXPECT_EQ(*at, 0x05);
    EXPECT_TRUE(sic__reader_done(&r));
    EXPECT_EQ(sic__take_u8(&r, &byte), -1);
}

TEST(SicReader, NullOrNegativeInputReadsAsEmpty)
{
    for (int len : {0, -1, -4}) {
        SicReader r = sic__reader("abcd", len);
        uint32_t word;
        EXPECT_EQ(sic__take_be32(&r, &word), -1) << len;
        EXPECT_TRUE(sic__reader_done(&r)) << len;
    }
    SicReader r = sic__reader(nullptr, 4);
    uint32_t word;
    EXPECT_EQ(sic__take_host32(&r, &word), -1);
}

TEST(SicReader, TakesTheRestAsOneBoundedText)
{
    const std::string longest = std::string(9, 'n') + '\0';
    struct Case {
        std::string bytes;
        bool ok;
    } cases[] = {
        {std::string("cn=a\0", 5), true},
        {std::string("\0", 1), true},
        {longest, true},
        {std::string(10, 'n') + '\0', false}, // one byte over the bound
        {"cn=a", false},                      // no NUL
        {std::string("cn\0=a\0", 6), false},  // a NUL inside
        {std::string("cn=a\0\0", 6), false},  // two NULs at the end
        {"", false},
    };
    for (const Case &c : cases) {
        SicReader r = over(c.bytes);
        const char *text = nullptr;
        EXPECT_EQ(sic__take_text(&r, longest.size(), &text), c.ok ? 0 : -1) << c.bytes;
        EXPECT_EQ(sic__reader_done(&r), c.ok || c.bytes.empty()) << c.bytes;
        if (c.ok) {
            EXPECT_EQ(std::string(text) + '\0', c.bytes);
        }
    }
}

// A handshake input is read whole: a byte too many or too few is refused
// as surely as a wrong kind.
TEST(SicReader, ReadsAHandshakeInputWholeOrNotAtAll)
{
    struct Case {
        std::string bytes;
        SicInputKind kind;
        size_t n;
        bool ok;
    } cases[] = {
        {"", SicInputKind::none, 0, true},
        {"x", SicInputKind::none, 0, false},
        {std::string("\0\0\0\x07", 4), SicInputKind::word, 0, true},
        {std::string("\0\0\x07", 3), SicInputKind::word, 0, false},
        {std::string("\0\0\0\x07\0", 5), SicInputKind::word, 0, false},
        {"", SicInputKind::word, 0, false},
        {std::string("cn=a\0", 5), SicInputKind::text, 257, true},
        {std::string("cn=a\0", 5), SicInputKind::text, 4, false},
        {"123456789", SicInputKind::bytes, 9, true},
        {"12345678", SicInputKind::bytes, 9, false},
        {"1234567890", SicInputKind::bytes, 9, false},
        {"x", SicInputKind::ignored, 0, true},
    };
    for (const Case &c : cases) {
        SicInput in;
        EXPECT_EQ(sic__read_input(c.bytes.data(), int(c.bytes.size()), c.kind, c.n, &in), c.ok ? 0 : -1)
            << int(c.kind) << " " << c.bytes.size();
    }
    SicInput in;
    ASSERT_EQ(sic__read_input("\x80\0\0\x01", 4, SicInputKind::word, 0, &in), 0);
    EXPECT_EQ(in.word, 0x80000001u);
    EXPECT_EQ(in.len, 4);
}

} // namespace
