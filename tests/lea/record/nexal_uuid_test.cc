// UUIDs: the text form both ways, the datagram form both ways, and their
// refusals.
#include <cstdio>
#include <cstring>
#include <string>

#include "lea/lea_test_support.h"
#include "lea/record/nexal_uuid.h"

namespace {

using UuidTest = LeaTest;

// Each word is written as eight lowercase hex digits, comma-separated, inside angle brackets: 2
// brackets + 32 digits + 3 commas = 37 characters.
const char kUuidText[] = "<00000001,00000002,00000003,000000ff>";

TEST_F(UuidTest, TextFormGoesBothWays)
{
    nexal_uuid uuid = {{1, 2, 3, 255}};
    char text[NEXAL_UUID_TEXT_SIZE];
    // A buffer of NEXAL_UUID_TEXT_SIZE bytes holds these 37 characters and the terminating NUL.
    ASSERT_EQ(nexal_uuid_to_string(&uuid, text, sizeof text), 0);
    EXPECT_STREQ(text, kUuidText);
    EXPECT_EQ(strlen(text), 37u);

    nexal_uuid *back = nexal_uuid_create();
    // nexal_uuid_equal gives 1 for equal, 0 for different and -1 when given null. A freshly
    // created UUID differs from {1, 2, 3, 255}.
    EXPECT_EQ(nexal_uuid_equal(back, &uuid), 0);
    ASSERT_EQ(nexal_uuid_from_string(back, text), 0);
    EXPECT_EQ(nexal_uuid_equal(back, &uuid), 1);
    nexal_uuid *copy = nexal_uuid_duplicate(back);
    EXPECT_EQ(nexal_uuid_equal(copy, &uuid), 1);
    nexal_uuid_destroy(copy);
    nexal_uuid_destroy(back);
}

// Every digit value in every place of every word, against the printf form
// the text was first written with.
TEST_F(UuidTest, TextFormMatchesThePrintfForm)
{
    const nexal_uuid cases[] = {
        {{0, 0, 0, 0}},
        {{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff}},
        {{0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210}},
        {{0x80000000, 0x00000001, 0x0000a000, 0x000f0000}},
        {{0x12345678, 0x9abcdef0, 0x0fedcba9, 0x87654321}},
        {{0xa, 0xb0, 0xc00, 0xd000}},
    };
    for (const nexal_uuid &uuid : cases) {
        char want[64];
        snprintf(want, sizeof want, "<%08x,%08x,%08x,%08x>", uuid.words[0], uuid.words[1], uuid.words[2],
                 uuid.words[3]);
        SCOPED_TRACE(want);
        char text[NEXAL_UUID_TEXT_SIZE];
        // The buffer is prefilled with 'x' and compared over its whole size, terminator included,
        // so any byte left unwritten shows up.
        memset(text, 'x', sizeof text);
        ASSERT_EQ(nexal_uuid_to_string(&uuid, text, sizeof text), 0);
        EXPECT_EQ(std::string(text, sizeof text), std::string(want, sizeof text));
    }
}

TEST_F(UuidTest, TextNeverGoesPastTheBuffer)
{
    nexal_uuid uuid = {{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff}};
    char text[NEXAL_UUID_TEXT_SIZE + 2];
    memset(text, 'x', sizeof text);
    // A buffer one byte too small is refused with NEXAL_ERR_NULL_ARG before anything is written:
    // every byte is still 'x'.
    EXPECT_EQ(nexal_uuid_to_string(&uuid, text, NEXAL_UUID_TEXT_SIZE - 1), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
    EXPECT_EQ(std::string(text, sizeof text), std::string(sizeof text, 'x'));
    ASSERT_EQ(nexal_uuid_to_string(&uuid, text, NEXAL_UUID_TEXT_SIZE), 0);
    // With exactly NEXAL_UUID_TEXT_SIZE bytes, the text fills the buffer and the byte just past it
    // stays 'x'.
    EXPECT_EQ(text[NEXAL_UUID_TEXT_SIZE], 'x');
    EXPECT_EQ(nexal_uuid_to_string(nullptr, text, sizeof text), -1);
    EXPECT_TRUE(logged("nexal_uuid_to_string: invalid parameters specified"));
}

TEST_F(UuidTest, FromStringNeedsTheFourNumbers)
{
    // Short hex words and a missing closing bracket are accepted. Fewer than four numbers, a
    // missing opening bracket, empty text and other separators are refused.
    const struct {
        const char *text;
        int rc;
    } cases[] = {
        {"<1,2,3,ff>", 0}, {"<00000001,00000002,00000003,000000ff", 0},
        {"<1,2,3>", -1},   {"1,2,3,ff", -1},
        {"", -1},          {"<1;2;3;4>", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Filled with 9s so that a refused parse which wrote anything would show in the first
        // word.
        nexal_uuid uuid = {{9, 9, 9, 9}};
        nexal_errno = 0;
        EXPECT_EQ(nexal_uuid_from_string(&uuid, c.text), c.rc);
        if (c.rc == 0) {
            const nexal_uuid want = {{1, 2, 3, 255}};
            EXPECT_EQ(nexal_uuid_equal(&uuid, &want), 1);
        } else {
            // Refusals set nexal_errno to -1 rather than to a named error.
            EXPECT_EQ(nexal_errno, -1);
            EXPECT_EQ(uuid.words[0], 9u);
        }
    }
    EXPECT_TRUE(logged("nexal_uuid_from_string: string is in invalid format"));
}

TEST_F(UuidTest, DatagramFormGoesBothWays)
{
    // The datagram form is a d item with the count 4, then each word as a d item. The last word
    // shows the bytes go most significant first: 0x0A0B0C0D is written as 0A 0B 0C 0D.
    const nexal_uuid uuid = {{1, 2, 3, 0x0A0B0C0D}};
    WrittenDg dg;
    ASSERT_EQ(nexal_uuid_serialize(&uuid, dg.get()), 0);
    EXPECT_EQ(dg.body(), concat({d_item(4), d_item(1), d_item(2), d_item(3), {0x0A, 0x0B, 0x0C, 0x0D}}));
    nexal_uuid back{};
    ASSERT_EQ(nexal_uuid_deserialize(&back, dg.get()), 0);
    EXPECT_EQ(nexal_uuid_equal(&back, &uuid), 1);
}

TEST_F(UuidTest, DeserializeRefusesOtherCounts)
{
    // Only a count of exactly 4 is accepted. A count of 3 logs an invalid length, while a count of
    // 5, a negative count and a body cut after the first word each log a read failure.
    const struct {
        const char *name;
        Bytes body;
        const char *line;
    } cases[] = {
        {"three words", concat({d_item(3), d_item(1), d_item(2), d_item(3)}),
         "nexal_uuid_deserialize: invalid array length in datagram"},
        {"five words", concat({d_item(5), Bytes(20, 0)}),
         "nexal_uuid_deserialize: failed to read from datagram"},
        {"negative count", d_item(-4), "nexal_uuid_deserialize: failed to read from datagram"},
        {"cut words", concat({d_item(4), d_item(1)}), "nexal_uuid_deserialize: failed to read from datagram"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so each case's log check sees only the lines that case wrote.
        lines_.clear();
        Bytes body = c.body;
        _NexalDatagram in = reading(body);
        nexal_uuid uuid = {{9, 9, 9, 9}};
        EXPECT_EQ(nexal_uuid_deserialize(&uuid, &in), -1);
        EXPECT_TRUE(logged(c.line));
        EXPECT_EQ(uuid.words[0], 9u);
    }
    // With null arguments, deserialize fails with NEXAL_ERR_NULL_ARG, and equality gives -1.
    EXPECT_EQ(nexal_uuid_deserialize(nullptr, nullptr), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
    EXPECT_EQ(nexal_uuid_equal(nullptr, nullptr), -1);
}

} // namespace
