// Plain and virtual values: what each setter stores, what the getters give
// back, the refusals, and copies that own their content.
#include <cstring>
#include <string>

#include "lea/lea_test_support.h"
#include "lea/record/nexal_uuid.h"
#include "lea/record/nexal_value.h"

namespace {

using ValueTest = LeaTest;

// Each typed setter picks its type and keeps the bits of its argument; the
// plain getter gives them back at the class's width.
TEST_F(ValueTest, TypedSettersStoreTheirTypeAndWidth)
{
    // One value is reused by every case; each setter replaces what the previous case stored.
    nexal_value_t v{};
    uint64_t out = 0;
    // Setters of the same width and sign share a type: ui8 and uchar give 24, i8 and char 25, ui32
    // and ulong 28, i32 and long 29.
    const struct {
        const char *name;
        int (*set)(nexal_value_t *);
        int type;
        uint64_t bits; // what the getter writes, zero-extended
    } cases[] = {
        {"int", [](nexal_value_t *x) { return nexal_value_int_set(x, -2); }, 1, 0xFFFFFFFE},
        {"short", [](nexal_value_t *x) { return nexal_value_short_set(x, -2); }, 20, 0xFFFE},
        {"ushort", [](nexal_value_t *x) { return nexal_value_ushort_set(x, 0xBEEF); }, 21, 0xBEEF},
        {"ui8", [](nexal_value_t *x) { return nexal_value_ui8_set(x, 0x80); }, 24, 0x80},
        {"uchar", [](nexal_value_t *x) { return nexal_value_uchar_set(x, 0x81); }, 24, 0x81},
        {"i8", [](nexal_value_t *x) { return nexal_value_i8_set(x, -1); }, 25, 0xFF},
        {"char", [](nexal_value_t *x) { return nexal_value_char_set(x, 'A'); }, 25, 0x41},
        {"ui16", [](nexal_value_t *x) { return nexal_value_ui16_set(x, 0x0102); }, 26, 0x0102},
        {"i16", [](nexal_value_t *x) { return nexal_value_i16_set(x, -3); }, 27, 0xFFFD},
        {"ui32", [](nexal_value_t *x) { return nexal_value_ui32_set(x, 0xDEADBEEF); }, 28, 0xDEADBEEF},
        {"ulong", [](nexal_value_t *x) { return nexal_value_ulong_set(x, 7); }, 28, 7},
        {"i32", [](nexal_value_t *x) { return nexal_value_i32_set(x, -1); }, 29, 0xFFFFFFFF},
        {"long", [](nexal_value_t *x) { return nexal_value_long_set(x, 9); }, 29, 9},
        {"ui64", [](nexal_value_t *x) { return nexal_value_ui64_set(x, 0x0102030405060708); }, 30,
         0x0102030405060708},
        {"i64", [](nexal_value_t *x) { return nexal_value_i64_set(x, -5); }, 31, static_cast<uint64_t>(-5)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before each case so any bytes a narrow getter leaves alone read as zero and match
        // the zero-extended bits. For example, short -2 gives 0xFFFE, not 0xFFFFFFFE.
        out = 0;
        ASSERT_EQ(c.set(&v), 0);
        EXPECT_EQ(nexal_value_get_type(&v), c.type);
        ASSERT_EQ(nexal_value_get(&v, &out, nullptr), 0);
        EXPECT_EQ(out, c.bits);
    }
    // Frees whatever the last case stored; v itself lives on the stack.
    nexal_value_destroy_e(&v);
}

TEST_F(ValueTest, TextsAndBlocksAreOwnedCopies)
{
    char source[] = "hello";
    const uint8_t block[3] = {1, 2, 3};
    nexal_value_t *text = nexal_value_create();
    nexal_value_t *bytes = nexal_value_create();
    ASSERT_EQ(nexal_value_string_set(text, source), 0);
    // For type 22 the first argument is the length and the second is the block pointer.
    ASSERT_EQ(nexal_value_set(bytes, 22, 3, reinterpret_cast<intptr_t>(block)), 0);
    // Changing the source after the set must not reach the stored text.
    source[0] = 'J';

    char *got = nullptr;
    ASSERT_EQ(nexal_value_string_get(text, &got, nullptr), 0);
    EXPECT_STREQ(got, "hello");
    // The getter gives the value's own copy, not the caller's array.
    EXPECT_NE(got, source);
    char *data = nullptr;
    int length = 0;
    ASSERT_EQ(nexal_value_get(bytes, &data, &length), 0);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(memcmp(data, block, 3), 0);
    EXPECT_NE(data, reinterpret_cast<const char *>(block));

    // The copies are taken before the originals are freed, so reading them afterwards shows that
    // each one owns its content.
    nexal_value_t *copy = nexal_value_dup(text);
    nexal_value_t *block_copy = nexal_value_duplicate(bytes);
    nexal_value_destroy(text);
    nexal_value_destroy(bytes);
    ASSERT_EQ(nexal_value_get(copy, &got, nullptr), 0);
    EXPECT_STREQ(got, "hello");
    ASSERT_EQ(nexal_value_get(block_copy, &data, &length), 0);
    EXPECT_EQ(memcmp(data, block, 3), 0);

    // Copying over a value releases what it held; a copy onto itself is a no-op.
    ASSERT_EQ(nexal_value_copy(copy, block_copy), 0);
    // After the block is copied over the text, the destination takes type 22.
    EXPECT_EQ(nexal_value_get_type(copy), 22);
    EXPECT_EQ(nexal_value_copy(copy, copy), 0);
    nexal_value_destroy(copy);
    nexal_value_destroy(block_copy);
}

TEST_F(ValueTest, SixteenByteTypesCopyTheirBytes)
{
    // Type 38 copies 16 bytes in and out. Type 39 takes the UUID by pointer and gives it back by
    // value.
    const uint8_t addr[16] = {0x20, 1, 0x0d, 0xb8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 1};
    const nexal_uuid uuid = {{1, 2, 3, 4}};
    nexal_value_t v{};
    uint8_t out[16] = {};
    ASSERT_EQ(nexal_value_ipv6_set(&v, addr), 0);
    ASSERT_EQ(nexal_value_ipv6_get(&v, out, nullptr), 0);
    EXPECT_EQ(memcmp(out, addr, 16), 0);
    ASSERT_EQ(nexal_value_set(&v, 39, reinterpret_cast<intptr_t>(&uuid), 0), 0);
    nexal_uuid back{};
    ASSERT_EQ(nexal_value_get(&v, &back, nullptr), 0);
    EXPECT_EQ(nexal_uuid_equal(&back, &uuid), 1);
}

TEST_F(ValueTest, SetRefusesAndKeepsTheOldContent)
{
    nexal_value_t v{};
    // The text is stored first so each refusal can be checked against content that must survive
    // it.
    ASSERT_EQ(nexal_value_string_set(&v, "kept"), 0);
    const uint8_t block[1] = {1};
    // Types 0 and 40 are refused with errno -1. A block of length 1 with a null pointer, a block
    // of length -1 with a real pointer, and types 38 and 39 with null pointers are refused with
    // NEXAL_ERR_NULL_ARG.
    const struct {
        uint32_t type;
        intptr_t first, second;
        int error;
        const char *line;
    } cases[] = {
        {0, 1, 0, -1, "nexal_value_set: invalid virtual type specified 0"},
        {40, 1, 0, -1, "nexal_value_set: invalid virtual type specified 40"},
        {22, 1, 0, NEXAL_ERR_NULL_ARG, "nexal_value_set: invalid parameter buffer"},
        {22, -1, reinterpret_cast<intptr_t>(block), NEXAL_ERR_NULL_ARG,
         "nexal_value_set: invalid parameter buffer"},
        {38, 0, 0, NEXAL_ERR_NULL_ARG, "nexal_value_set: invalid parameter nexal_in6_addr"},
        {39, 0, 0, NEXAL_ERR_NULL_ARG, "nexal_value_set: invalid parameter nexal_uuid"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // Cleared so each case shows the errno that case sets.
        nexal_errno = 0;
        EXPECT_EQ(nexal_value_set(&v, c.type, c.first, c.second), -1);
        EXPECT_EQ(nexal_errno, c.error);
        EXPECT_TRUE(logged(c.line));
        char *text = nullptr;
        // After every refusal the value still reads "kept".
        ASSERT_EQ(nexal_value_get(&v, &text, nullptr), 0);
        EXPECT_STREQ(text, "kept");
    }
    EXPECT_EQ(nexal_value_set(nullptr, 1, 0, 0), -1);
    EXPECT_TRUE(logged("nexal_value_set: invalid value specified"));
    nexal_value_destroy_e(&v);
}

TEST_F(ValueTest, GetNamesTheClassOfAMissingDestination)
{
    // The log line names the class of the type, e.g. 5 under INT, 2 under UINT, 12 under USHORT,
    // 31 under INT64. The line for 30 carries the nexal_value_ex_get prefix.
    const struct {
        uint32_t type;
        const char *line;
    } cases[] = {
        {5, "nexal_value_get: invalid INT parameter"},
        {2, "nexal_value_get: invalid UINT parameter"},
        {12, "nexal_value_get: invalid parameter (USHORT)"},
        {10, "nexal_value_get: invalid parameter (UI8BIT)"},
        {33, "nexal_value_get: invalid parameter (STRING)"},
        {27, "nexal_value_get: invalid parameter (SHORT)"},
        {25, "nexal_value_get: invalid parameter (I8BIT)"},
        {30, "nexal_value_ex_get: invalid parameter (UINT64)"},
        {31, "nexal_value_get: invalid parameter (INT64)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        nexal_value_t v{};
        // Only the type is set; each case makes the getter refuse the null destination.
        v.type = c.type;
        nexal_errno = 0;
        EXPECT_EQ(nexal_value_get(&v, nullptr, nullptr), -1);
        EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
        EXPECT_TRUE(logged(c.line));
    }
    // A block needs both a data and a length destination; giving only the data is refused.
    nexal_value_t block{};
    block.type = 22;
    char *data;
    EXPECT_EQ(nexal_value_get(&block, &data, nullptr), -1);
    EXPECT_TRUE(logged("nexal_value_get: invalid parameter (BUFFER LENGTH)"));
    nexal_value_t unknown{};
    // 40 is not a known type, so get fails with errno -1 instead of NEXAL_ERR_NULL_ARG.
    unknown.type = 40;
    EXPECT_EQ(nexal_value_get(&unknown, &data, nullptr), -1);
    EXPECT_EQ(nexal_errno, -1);
    EXPECT_TRUE(logged("nexal_value_get: unknown type in value 40"));
}

TEST_F(ValueTest, CopyRefusesUnknownTypesAndNulls)
{
    nexal_value_t dest{}, src{};
    // 41 is an unknown type, so copying it fails with errno -1.
    src.type = 41;
    EXPECT_EQ(nexal_value_copy(&dest, &src), -1);
    EXPECT_EQ(nexal_errno, -1);
    // A null destination is refused with NEXAL_ERR_NULL_ARG, and the log shows dest as 0.
    EXPECT_EQ(nexal_value_copy(nullptr, &src), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
    EXPECT_TRUE(logged("nexal_value_copy: Invalid Argument dest (0) ; src ("));
    EXPECT_EQ(nexal_value_dup(nullptr), nullptr);
    EXPECT_TRUE(logged("nexal_value_dup: bad value (0) specified"));
    // Destroying a type above 39 empties the value without freeing anything.
    EXPECT_EQ(nexal_value_destroy_e(&src), -1);
    EXPECT_EQ(src.type, 0u);
    EXPECT_TRUE(logged("nexal_value_destroy_content: unknown type in value 41"));
    // Destroying null must simply return.
    nexal_value_destroy(nullptr);
}

TEST_F(ValueTest, VirtualSetFollowsItsColumn)
{
    nexal_value_ex *v = nexal_value_ex_create();
    // Types 0, 4, 5 and 40 are refused by the virtual setter, each with errno -1.
    for (uint32_t type : {0u, 4u, 5u, 40u}) {
        nexal_errno = 0;
        EXPECT_EQ(nexal_value_ex_set(v, type, 1, 0), -1) << type;
        EXPECT_EQ(nexal_errno, -1);
    }
    EXPECT_TRUE(logged("nexal_value_ex_set: invalid virtual type specified 4"));
    // Type 39 needs a UUID pointer; 0 is refused.
    EXPECT_EQ(nexal_value_ex_set(v, 39, 0, 0), -1);
    EXPECT_TRUE(logged("nexal_value_ex_set: specified uuid is invalid"));

    // Blocks and IPv6 addresses take only the type.
    for (uint32_t type : {22u, 38u}) {
        // The arguments 3 and 1 are not stored: only the type changes and the block data stays
        // null. The call still returns 0 while logging that these values cannot be set.
        ASSERT_EQ(nexal_value_ex_set(v, type, 3, 1), 0);
        uint32_t got = 0;
        ASSERT_EQ(nexal_value_ex_get_type(v, &got), 0);
        EXPECT_EQ(got, type);
        EXPECT_EQ(v->value.block.data, nullptr);
        // Reading such a value into a null destination still succeeds.
        EXPECT_EQ(nexal_value_ex_get(v, nullptr), 0);
    }
    EXPECT_TRUE(logged("nexal_value_ex_set: these values cannot be set"));

    // Type 30 joins two halves, with the second argument as the high half and the first as the
    // low. So 0x05060708 and 0x01020304 give 0x0102030405060708.
    ASSERT_EQ(nexal_value_ex_set(v, 30, 0x05060708, 0x01020304), 0);
    uint64_t wide = 0;
    ASSERT_EQ(nexal_value_ex_get(v, &wide), 0);
    EXPECT_EQ(wide, 0x0102030405060708u);
    // For this type a null destination is refused.
    EXPECT_EQ(nexal_value_ex_get(v, nullptr), -1);
    EXPECT_TRUE(logged("nexal_value_ex_get: invalid parameter"));
    nexal_value_ex_destroy(v);
}

// The text comes out only into a buffer that holds it; the need is given
// either way, and a smaller buffer is not touched.
TEST_F(ValueTest, VirtualGetOfATextRespectsTheBufferSize)
{
    nexal_value_ex v{};
    ASSERT_EQ(nexal_value_ex_set(&v, 32, reinterpret_cast<intptr_t>("host-a"), 0), 0);
    char buffer[8];
    int needed = 0;
    memset(buffer, 'x', sizeof buffer);
    // A size of 6 is one short of "host-a" plus its NUL. The call still returns 0 and reports 7 in
    // needed, but writes nothing into the buffer.
    ASSERT_EQ(nexal_value_ex_get(&v, buffer, 6, &needed), 0);
    EXPECT_EQ(needed, 7);
    EXPECT_EQ(std::string(buffer, 8), "xxxxxxxx");
    // With a size of 7, the text and its NUL fit.
    ASSERT_EQ(nexal_value_ex_get(&v, buffer, 7, &needed), 0);
    EXPECT_STREQ(buffer, "host-a");
    // The needed pointer is required; without it the call fails even though the buffer is large
    // enough.
    EXPECT_EQ(nexal_value_ex_get(&v, buffer, 7, nullptr), -1);
    nexal_value_ex_destroy_e(&v);
}

TEST_F(ValueTest, VirtualUuidGoesInAndOut)
{
    const nexal_uuid uuid = {{9, 8, 7, 6}};
    nexal_value_ex v{};
    ASSERT_EQ(nexal_value_ex_set(&v, 39, reinterpret_cast<intptr_t>(&uuid), 0), 0);
    nexal_uuid back{};
    ASSERT_EQ(nexal_value_ex_get(&v, &back), 0);
    EXPECT_EQ(nexal_uuid_equal(&back, &uuid), 1);
    // A null UUID destination is refused; the expected log line carries the nexal_value_ex_set
    // prefix.
    EXPECT_EQ(nexal_value_ex_get(&v, static_cast<nexal_uuid *>(nullptr)), -1);
    EXPECT_TRUE(logged("nexal_value_ex_set: uuid address is invalid"));
    // Forcing type 5 makes the getter fail on an unknown type.
    v.type = 5;
    EXPECT_EQ(nexal_value_ex_get(&v, &back), -1);
    EXPECT_TRUE(logged("nexal_value_ex_get: unknown type in value 5"));
}

TEST_F(ValueTest, VirtualDuplicateOwnsItsBlock)
{
    const uint8_t block[3] = {7, 8, 9};
    nexal_value_ex *v = nexal_value_ex_create();
    // The plain setter also works on the virtual value, and it stores a copy of the three bytes.
    ASSERT_EQ(nexal_value_set(v, 22, 3, reinterpret_cast<intptr_t>(block)), 0);
    nexal_value_ex *copy = nexal_value_ex_duplicate(v);
    ASSERT_NE(copy, nullptr);
    // The duplicate has its own block, so it can still be read after the original is freed.
    EXPECT_NE(copy->value.block.data, v->value.block.data);
    nexal_value_ex_destroy(v);
    ASSERT_EQ(copy->value.block.length, 3);
    EXPECT_EQ(memcmp(copy->value.block.data, block, 3), 0);
    nexal_value_ex_destroy(copy);

    nexal_value_ex text{}, other{};
    ASSERT_EQ(nexal_value_ex_set(&text, 17, reinterpret_cast<intptr_t>("t"), 0), 0);
    // Setting type 1 from a text value of type 17 is refused.
    EXPECT_EQ(nexal_value_ex_set_value(&other, 1, &text), -1);
    EXPECT_TRUE(logged("nexal_value_ex_set_value: bad value specified"));
    // Duplicating null gives nullptr.
    EXPECT_EQ(nexal_value_ex_duplicate(nullptr), nullptr);
    nexal_value_ex_destroy_e(&text);
}

} // namespace
