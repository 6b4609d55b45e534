// LEA values with their type: what each type keeps, how it is read back,
// and copies that own their texts and UUIDs.
#include <cstring>

#include "lea/lea_test_support.h"
#include "lea/record/nexal_uuid.h"
#include "lea/value/lea_value_ex.h"

namespace {

// Each test gets a fresh value from lea_value_ex_create, and TearDown destroys it even when an
// assertion stops the test early.
class ValueExTest : public LeaTest {
protected:
    void TearDown() override
    {
        lea_value_ex_destroy(value);
        LeaTest::TearDown();
    }
    lea_value_ex *value = lea_value_ex_create();
};

TEST_F(ValueExTest, EachTypeKeepsItsWidth)
{
    struct Case {
        int type;
        int argument;
        uint32_t kept; // the first four bytes of the cell, as stored
    } cases[] = {
        {6, 0x1234, 0x34},           {7, 0x111, 0x11},    {10, 0x12345678, 0x5678},
        {17, 0x1ffff, 0xffff},       {5, -7, 0xfffffff9}, {13, 1704164645, 1704164645},
        {8, 0x0100007f, 0x0100007f},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(lea_value_ex_set(value, c.type, c.argument), 0) << c.type;
        uint32_t first = 0;
        memcpy(&first, value->value.bytes, sizeof first);
        // Types 6 and 7 keep one byte, types 10 and 17 keep two, and the rest keep four. The mask
        // uses ~0u for width 4 because 1u << 32 is undefined. For type 10 with 0x12345678, the
        // mask is 0xffff and the kept value 0x5678.
        int width = c.type == 6 || c.type == 7 ? 1 : c.type == 10 || c.type == 17 ? 2 : 4;
        EXPECT_EQ(first & (width == 4 ? ~0u : (1u << 8 * width) - 1), c.kept) << c.type;
        // out starts at 0, so bytes beyond the type's width must stay 0 for the comparison with
        // kept to hold.
        uint32_t out = 0;
        ASSERT_EQ(lea_value_ex_get(value, &out), 0) << c.type;
        EXPECT_EQ(out, c.kept) << c.type << ": the getter copies the type's width only";
    }
}

TEST_F(ValueExTest, TextsAreCopiedAndReadIntoABufferThatHoldsThem)
{
    char text[] = "hello";
    ASSERT_EQ(lea_value_ex_set(value, 14, text), 0);
    // Changing the source after the set shows the value holds its own copy of "hello".
    text[0] = 'j';
    char buffer[16] = "untouched";
    int needed = 0;
    // "hello" needs 6 bytes with its NUL, more than the 4 offered. The call still returns 0,
    // reports 6 in needed and writes nothing.
    EXPECT_EQ(lea_value_ex_get(value, buffer, 4, &needed), 0);
    EXPECT_EQ(needed, 6);
    EXPECT_STREQ(buffer, "untouched") << "a buffer too small is left as it is";
    EXPECT_EQ(lea_value_ex_get(value, buffer, 6, &needed), 0);
    EXPECT_STREQ(buffer, "hello");
    // A null text given with type 20 is stored as the text "(null)".
    ASSERT_EQ(lea_value_ex_set(value, 20, static_cast<const char *>(nullptr)), 0);
    EXPECT_STREQ(value->value.text, "(null)");
}

TEST_F(ValueExTest, CopiesOwnTheirContent)
{
    nexal_uuid uuid{{1, 2, 3, 4}};
    ASSERT_EQ(lea_value_ex_set(value, 24, &uuid), 0);
    lea_value_ex *copy = lea_value_ex_duplicate(value);
    ASSERT_NE(copy, nullptr);
    // Different pointers show the duplicate has its own UUID storage rather than sharing the
    // original's.
    EXPECT_NE(copy->value.uuid, value->value.uuid);
    nexal_uuid out{};
    EXPECT_EQ(lea_value_ex_get(copy, &out), 0);
    EXPECT_EQ(nexal_uuid_equal(&out, &uuid), 1);
    lea_value_ex_destroy(copy);

    unsigned char ip6[16] = {0x20, 0x01, 0x0d, 0xb8, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 1};
    // 16 address bytes under type 25. The duplicate must give back all 16 unchanged.
    ASSERT_EQ(lea_value_ex_set(value, 25, ip6), 0);
    copy = lea_value_ex_duplicate(value);
    unsigned char read[16] = {};
    EXPECT_EQ(lea_value_ex_get(copy, read), 0);
    EXPECT_EQ(memcmp(read, ip6, 16), 0);
    lea_value_ex_destroy(copy);
}

TEST_F(ValueExTest, BadTypesAndArgumentsAreRefused)
{
    // Type 0 and type 26 are refused, and so is a null UUID. A failed set sets nexal_errno, -1 for
    // a bad type and NEXAL_ERR_NULL_ARG for a null value.
    EXPECT_EQ(lea_value_ex_set(value, 0, 1), -1);
    EXPECT_EQ(nexal_errno, -1);
    EXPECT_EQ(lea_value_ex_set(value, 26, 1), -1);
    EXPECT_EQ(lea_value_ex_set(value, 24, static_cast<nexal_uuid *>(nullptr)), -1);
    EXPECT_EQ(lea_value_ex_set(nullptr, 5, 1), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
    int out = 0;
    // All the sets above failed, so the value still has no type. The getter fails and logs the
    // unknown type.
    EXPECT_EQ(lea_value_ex_get(value, &out), -1) << "an empty value has nothing to read";
    EXPECT_TRUE(logged("lea_value_ex_get: unknown type in value"));
    // type starts at 9 so that reading 0 proves the call wrote it.
    int type = 9;
    EXPECT_EQ(lea_value_ex_get_type(value, &type), 0);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(lea_value_ex_set_type(nullptr, 5), -1);
}

} // namespace
