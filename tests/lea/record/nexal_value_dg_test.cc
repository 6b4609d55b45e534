// The datagram form of every value type: the exact bytes appended, the
// size announced for them, and the value read back from them.
#include <arpa/inet.h>

#include <cstring>
#include <ostream>

#include "lea/lea_test_support.h"
#include "lea/record/nexal_value.h"

namespace {

const char kText[] = "ab";
const uint8_t kBlock[3] = {0xA1, 0x00, 0xFF};
// Sixteen address bytes for type 38; the datagram writes them after a length item of 16.
const uint8_t kAddr6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
// The four words for type 39, written as a count item of 4 followed by one d item per word.
const uint32_t kUuid[4] = {1, 2, 3, 255};

// One value type per case: the arguments that build the value and the exact bytes its datagram
// form must give.
struct SerialCase {
    uint32_t type;
    intptr_t first, second; // the arguments of nexal_value_set
    Bytes after_type;       // the bytes that follow the type's d item
    bool refused;           // no datagram form: only the type is written
};

// The value type, where the test log would otherwise show the raw bytes of
// the case object.
void PrintTo(const SerialCase &c, std::ostream *os)
{
    *os << "type " << c.type;
}

// Turns a pointer into the intptr_t that nexal_value_set takes for text, block, address and UUID
// arguments.
intptr_t ptr(const void *p)
{
    return reinterpret_cast<intptr_t>(p);
}

// -2 as a 32-bit word, most significant byte first.
const Bytes kWord = {0xFF, 0xFF, 0xFF, 0xFE};
// A text item: the length 3, which counts the NUL, then 'a', 'b' and the NUL.
const Bytes kTextItem = {0, 0, 0, 3, 'a', 'b', 0};

// Ports (12, 13) are held in network order and go as h: a little-endian
// host holding port 80 as 0x5000 writes 50 00.
const SerialCase kCases[] = {
    {0, 0, 0, {}, false},
    {1, -2, 0, kWord, false},
    {2, static_cast<intptr_t>(htonl(0x0A000001)), 0, {0x0A, 0, 0, 0x01}, false},
    {3, 0x0102, 0, {0x01, 0x02}, false},
    {4, 0x0102, 0, {}, true},
    {5, 7, 0, {}, true},
    {6, -2, 0, kWord, false},
    {7, -2, 0, kWord, false},
    {8, -2, 0, kWord, false},
    {9, -2, 0, kWord, false},
    {10, 0x141, 0, {0x41}, false},
    {11, 0xFF, 0, {0xFF}, false},
    {12, htons(80), 0, {0x50, 0x00}, false},
    {13, htons(80), 0, {0x50, 0x00}, false},
    {14, -2, 0, kWord, false},
    {15, -2, 0, kWord, false},
    {16, -2, 0, kWord, false},
    {17, ptr(kText), 0, kTextItem, false},
    {18, -2, 0, kWord, false},
    {19, -2, 0, kWord, false},
    {20, -2, 0, {0xFF, 0xFE}, false},
    {21, 0xBEEF, 0, {0xBE, 0xEF}, false},
    {22, 3, ptr(kBlock), {0, 0, 0, 3, 0xA1, 0x00, 0xFF}, false},
    {23, -2, 0, kWord, false},
    {24, 0x80, 0, {0x80}, false},
    {25, -1, 0, {0xFF}, false},
    {26, 0x0102, 0, {0x01, 0x02}, false},
    {27, -2, 0, {0xFF, 0xFE}, false},
    {28, -2, 0, kWord, false},
    {29, -2, 0, kWord, false},
    {30, 0x05060708, 0x01020304, {1, 2, 3, 4, 5, 6, 7, 8}, false},
    {31, -1, -1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false},
    {32, ptr(kText), 0, kTextItem, false},
    {33, ptr(kText), 0, kTextItem, false},
    {34, ptr(kText), 0, kTextItem, false},
    {35, ptr(kText), 0, kTextItem, false},
    {36, ptr(kText), 0, kTextItem, false},
    {37, ptr(kText), 0, kTextItem, false},
    {38, ptr(kAddr6), 0, concat({{0, 0, 0, 16}, Bytes(kAddr6, kAddr6 + 16)}), false},
    {39, ptr(kUuid), 0, concat({{0, 0, 0, 4}, d_item(1), d_item(2), d_item(3), d_item(255)}), false},
    {40, 0, 0, {}, true},
};

// Runs the same test once for each entry of kCases.
class ValueSerialTest : public LeaTest, public ::testing::WithParamInterface<SerialCase> {};

nexal_value_t *make(const SerialCase &c)
{
    nexal_value_t *value = nexal_value_create();
    // nexal_value_set refuses types 0 and 40 as invalid, so those two only get the type stamped
    // on.
    if (c.type == 0 || c.type == 40)
        nexal_value_ex_set_type(value, c.type);
    else
        EXPECT_EQ(nexal_value_set(value, c.type, c.first, c.second), 0);
    return value;
}

TEST_P(ValueSerialTest, WritesTheFormAndReadsItBack)
{
    const SerialCase &c = GetParam();
    nexal_value_t *value = make(c);
    WrittenDg dg;
    // Example for type 1 with -2: the d item of 1 followed by FF FF FF FE, 8 bytes in all.
    // nexal_value_size must report that same 8.
    Bytes expected = concat({d_item(static_cast<int32_t>(c.type)), c.after_type});

    // For refused types the type item is still written, and the call fails with
    // NEXAL_ERR_NULL_ARG.
    EXPECT_EQ(nexal_value_serialize(dg.get(), value), c.refused ? -1 : 0);
    EXPECT_EQ(dg.body(), expected);
    if (c.refused) {
        EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
        EXPECT_TRUE(logged("nexal_value_serialize: Unsupported value_type"));
    } else {
        EXPECT_EQ(nexal_value_size(value), static_cast<int>(expected.size()));
    }

    // Read back behind a leading item, so that the cursor is respected.
    Bytes body = concat({d_item(99), expected, d_item(77)});
    _NexalDatagram in = reading(body);
    int32_t lead = 0;
    ASSERT_EQ(dg_scanf(&in, "d", &lead), 0);
    nexal_value_t *back = nexal_value_deserialize(&in);
    if (c.refused) {
        // Types with no datagram form read back as nullptr, which is also what gets destroyed
        // below.
        EXPECT_EQ(back, nullptr);
    } else {
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(nexal_value_get_type(back), static_cast<int>(c.type));
        WrittenDg again;
        // Serializing the value read back must give the same bytes, which checks the content as
        // well as the type.
        ASSERT_EQ(nexal_value_serialize(again.get(), back), 0);
        EXPECT_EQ(again.body(), expected);
        // The 4 bytes of the leading item plus the value's own bytes; the trailing 77 stays
        // unread.
        EXPECT_EQ(in.cursor, static_cast<int>(4 + expected.size()));
    }
    nexal_value_destroy(back);
    nexal_value_destroy(value);
}

// Names each instance after its type, type0 to type40, instead of after its index.
INSTANTIATE_TEST_SUITE_P(EveryType, ValueSerialTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return "type" + std::to_string(info.param.type); });

using ValueDgTest = LeaTest;

TEST_F(ValueDgTest, ReadValuesKeepTheirOwnCopies)
{
    Bytes body = concat({d_item(17), kTextItem});
    _NexalDatagram in = reading(body);
    nexal_value_t *value = nexal_value_deserialize(&in);
    ASSERT_NE(value, nullptr);
    // Zeroing the buffer after the read leaves the value's text intact, so deserialize copied the
    // text instead of pointing into the datagram.
    body.assign(body.size(), 0);
    char *text = nullptr;
    ASSERT_EQ(nexal_value_get(value, &text, nullptr), 0);
    EXPECT_STREQ(text, "ab");
    nexal_value_destroy(value);
}

// Forms that must not give a value: each is cut, malformed or refused.
TEST_F(ValueDgTest, RefusesBrokenForms)
{
    // Each case gives the log line its failing read must write. The block of length FF FF FF FF is
    // read but then refused when stored.
    const struct {
        const char *name;
        Bytes body;
        const char *line;
    } cases[] = {
        {"no type", {0, 0}, "nexal_value_deserialize: dg_scanf Failed"},
        {"cut word", concat({d_item(1), {0, 0}}), "dg_scanf I32_BIT Failed"},
        {"cut address", concat({d_item(2), {10}}), "dg_scanf IP Failed"},
        {"cut short", concat({d_item(26), {1}}), "dg_scanf UI16_BIT Failed"},
        {"cut byte", d_item(24), "dg_scanf UI8_BIT Failed"},
        {"cut 64-bit", concat({d_item(31), {1, 2, 3, 4}}), "dg_scanf I64_BIT Failed"},
        {"text without NUL", concat({d_item(17), {0, 0, 0, 2, 'a', 'b'}}), "dg_scanf STRING Failed"},
        {"text longer than the body", concat({d_item(17), {0, 0, 0, 9, 'a', 0}}), "dg_scanf STRING Failed"},
        {"block longer than the body", concat({d_item(22), {0, 0, 0, 4, 1}}), "dg_scanf BUFF Failed"},
        {"null block", concat({d_item(22), {0xFF, 0xFF, 0xFF, 0xFF}}),
         "nexal_value_deserialize: failed to set BUFF"},
        {"IPv6 of 15 bytes", concat({d_item(38), d_item(15), Bytes(15, 1)}), "read 15 bytes instead of 16"},
        {"UUID of three words", concat({d_item(39), d_item(3), d_item(1), d_item(2), d_item(3)}),
         "nexal_uuid_deserialize: invalid array length in datagram"},
        {"UUID of five words", concat({d_item(39), d_item(5), Bytes(20, 0)}),
         "nexal_uuid_deserialize: failed to read from datagram"},
        {"type 5", concat({d_item(5), d_item(1)}), "Unsupported value_type 5"},
        {"negative type", d_item(-1), "Unsupported value_type -1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so each case's log check sees only its own lines.
        lines_.clear();
        Bytes body = c.body;
        _NexalDatagram in = reading(body);
        EXPECT_EQ(nexal_value_deserialize(&in), nullptr);
        EXPECT_TRUE(logged(c.line));
    }
}

TEST_F(ValueDgTest, SerializeRefusesNullArguments)
{
    WrittenDg dg;
    nexal_value_t value{};
    EXPECT_EQ(nexal_value_serialize(nullptr, &value), -1);
    EXPECT_EQ(nexal_value_serialize(dg.get(), nullptr), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
    EXPECT_EQ(nexal_value_deserialize(nullptr), nullptr);
    // The size of a null value is 0, not -1.
    EXPECT_EQ(nexal_value_size(nullptr), 0);
}

TEST_F(ValueDgTest, FailedItemKeepsTheTypeInAFullDatagram)
{
    char buffer[6];
    _NexalDatagram dg{};
    // Six bytes take the type's four-byte d item, but the integer's four further bytes do not fit.
    dg_init(&dg, nullptr, 0x40f, buffer, sizeof buffer);
    nexal_value_t value{};
    ASSERT_EQ(nexal_value_int_set(&value, 5), 0);
    EXPECT_EQ(nexal_value_serialize(&dg, &value), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_DG_SHORT_WRITE);
    EXPECT_TRUE(logged("nexal_value_serialize: dg_printf I32_BIT Failed"));
    // After the integer fails, the type item already written stays in the datagram.
    EXPECT_EQ(body_of(dg), d_item(1));
}

} // namespace
