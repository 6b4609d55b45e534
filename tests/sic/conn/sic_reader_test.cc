#include <gtest/gtest.h>

#include <string>

#include "sic/conn/internal/sic_reader.h"

namespace {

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
        {std::string("cn=a\0", 5), SicInputKind::text, 5, true},
        {std::string("cn=a\0", 5), SicInputKind::text, 4, false}, // one byte over the bound
        {std::string("\0", 1), SicInputKind::text, 257, true},
        {"cn=a", SicInputKind::text, 257, false},                     // no NUL
        {std::string("cn\0=a\0", 6), SicInputKind::text, 257, false}, // a NUL inside
        {std::string("cn=a\0\0", 6), SicInputKind::text, 257, false}, // two NULs at the end
        {"", SicInputKind::text, 257, false},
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
