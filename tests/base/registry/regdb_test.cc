/*
 * Tests the registry's value texts and its in-memory key tree. registry__value_build turns a typed
 * value into its stored text, a "[n]" mark followed by the payload, and registry__value_read turns
 * that text back into bytes. A read still reports the type and the needed length when the caller's
 * room is too small. The tree tests build on regdb_create and check three things: lookups that
 * ignore case but prefer an exact match, the order in which values and sub-keys are written, and
 * the limits on path length and depth.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/registry/internal/reg_value.h"
#include "base/registry/regdb.h"
#include "base/registry/registry.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "base/set/sio.h"

namespace {

// A refusal comes back as "<refused>", so it fits in the same string column of the case table as a
// stored text.
std::string build(int type, const void *data, int length)
{
    std::string text;
    return registry__value_build(type, data, length, &text) == 0 ? text : "<refused>";
}

struct Query {
    int rc;
    int type;
    int length;
    std::vector<unsigned char> bytes;
};

Query query(const char *stored, int room)
{
    // The buffer is prefilled with 0xEE so that bytes the read never wrote stand out. It always
    // has at least one byte, so data() is never null when room is 0, and length starts as the room
    // offered.
    Query q{0, -1, room, std::vector<unsigned char>(room > 0 ? room : 1, 0xEE)};
    q.rc = registry__value_read(stored, &q.type, q.bytes.data(), &q.length);
    return q;
}

} // namespace

TEST(RegistryValueText, EachTypeHasItsStoredForm)
{
    const unsigned char bytes[] = {0x0A, 0xFF};
    const int32_t minus5 = -5;
    // Each type is stored as a "[n]" mark before its payload. A text stays bare unless it starts
    // with "[", a number is written in decimal, and binary data as two upper-case hex digits per
    // byte. A null payload, a number that is not four bytes, or a type outside 0..HVXREG_TYPE_MAX
    // is refused.
    struct Case {
        int type;
        const void *data;
        int length;
        const char *stored;
    } cases[] = {
        {HVXREG_SZ, "plain", 99, "plain"},       // the length of a text is ignored
        {HVXREG_SZ, "[x]y", 0, "[1][x]y"},       // a leading "[" gets the text prefix
        {HVXREG_SZ, "", 0, ""},                  //
        {HVXREG_NONE, nullptr, 0, "[0]"},        //
        {HVXREG_DWORD, &minus5, 4, "[4]-5"},     //
        {HVXREG_BINARY, bytes, 2, "[3]0AFF"},    //
        {9, bytes, 1, "[9]0A"},                  //
        {HVXREG_TYPE_MAX, bytes, 0, "[;]"},      // the last type: a 64-bit number
        {HVXREG_DWORD, &minus5, 3, "<refused>"}, // a number is four bytes
        {HVXREG_SZ, nullptr, 0, "<refused>"},    //
        {HVXREG_BINARY, nullptr, 1, "<refused>"},
        {-1, bytes, 1, "<refused>"},
        {HVXREG_TYPE_MAX + 1, bytes, 1, "<refused>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(build(c.type, c.data, c.length), c.stored) << "type " << c.type;
}

TEST(RegistryValueText, LongValuesMustFitTheTextBuffer)
{
    // A plain text may hold REGISTRY_VALUE_TEXT_SIZE - 1 characters, leaving room for the
    // terminator; one character more is refused.
    std::string text(REGISTRY_VALUE_TEXT_SIZE - 1, 'a');
    EXPECT_EQ(build(HVXREG_SZ, text.c_str(), 0).size(), text.size());
    text += 'a';
    EXPECT_EQ(build(HVXREG_SZ, text.c_str(), 0), "<refused>");
    // This text is SIZE - 4 characters long, and the 3-character "[1]" prefix brings it to SIZE -
    // 1. One more character leaves no room for the terminator.
    std::string bracketed = "[" + std::string(REGISTRY_VALUE_TEXT_SIZE - 5, 'b');
    EXPECT_NE(build(HVXREG_SZ, bracketed.c_str(), 0), "<refused>");
    bracketed += 'b';
    EXPECT_EQ(build(HVXREG_SZ, bracketed.c_str(), 0), "<refused>");

    // "[3]", two digits per byte and two spare characters.
    std::vector<unsigned char> bytes((REGISTRY_VALUE_TEXT_SIZE - 5) / 2);
    // If SIZE were 1024, 509 bytes would need 3 + 1018 = 1021 characters and pass, while 510 bytes
    // would need 1023 and be refused.
    EXPECT_NE(build(HVXREG_BINARY, bytes.data(), static_cast<int>(bytes.size())), "<refused>");
    EXPECT_EQ(build(HVXREG_BINARY, bytes.data(), static_cast<int>(bytes.size()) + 1), "<refused>");
}

TEST(RegistryValueText, QueriesReportTheNeededLengthAndCheckTheRoom)
{
    // The reported length is that of the payload, and it is reported even when the room is too
    // small: ten characters need 11 bytes because of the terminator. "[1][x" unwraps to the text
    // "[x". Hex digits may be lower-case, and a number needs four bytes of room. A malformed
    // payload gives -1 but still reports the type and the length its size implies.
    struct Case {
        const char *stored;
        int room;
        int rc;
        int type;
        int length;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"0123456789", 10, -1, HVXREG_SZ, 10, {}},
        {"0123456789", 11, 0, HVXREG_SZ, 10, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0}},
        {"[1][x", 6, 0, HVXREG_SZ, 2, {'[', 'x', 0}},
        {"[x", 3, 0, HVXREG_SZ, 2, {'[', 'x', 0}},  // too short for a prefix: a text
        {"[x]abc", 7, 0, HVXREG_SZ, 6, {'[', 'x'}}, // no type mark: a text
        {"[0]", 0, 0, HVXREG_NONE, 0, {}},          //
        {"[3]0AFF", 1, -1, HVXREG_BINARY, 2, {}},   //
        {"[3]0AFF", 2, 0, HVXREG_BINARY, 2, {0x0A, 0xFF}},
        {"[3]0aff", 2, 0, HVXREG_BINARY, 2, {0x0A, 0xFF}},
        {"[3]ABC", 2, 0, HVXREG_BINARY, 2, {0xAB, 0x0C}}, // a lone last digit is a byte
        {"[3]", 0, 0, HVXREG_BINARY, 0, {}},
        {"[4]-5", 3, -1, HVXREG_DWORD, 4, {}},
        {"[4]-5", 4, 0, HVXREG_DWORD, 4, {0xFB, 0xFF, 0xFF, 0xFF}},
        // Malformed stored texts are refused rather than read as garbage.
        {"[3]0G", 1, -1, HVXREG_BINARY, 1, {}},
        {"[3]G0", 1, -1, HVXREG_BINARY, 1, {}},
        {"[3]1 ", 1, -1, HVXREG_BINARY, 1, {}},
        {"[4]12x", 4, -1, HVXREG_DWORD, 4, {}},
        {"[4]99999999999", 4, -1, HVXREG_DWORD, 4, {}},
    };
    for (const Case &c : cases) {
        Query q = query(c.stored, c.room);
        EXPECT_EQ(q.rc, c.rc) << c.stored << " room " << c.room;
        EXPECT_EQ(q.type, c.type) << c.stored;
        EXPECT_EQ(q.length, c.length) << c.stored;
        // Only the listed bytes are compared; the rest of the buffer still holds its 0xEE filler.
        for (size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(q.bytes[i], c.bytes[i]) << c.stored << " byte " << i;
    }
    int type, length = 4;
    // A null buffer with room claimed is refused, and so is a null type pointer.
    EXPECT_EQ(registry__value_read("text", &type, nullptr, &length), -1);
    EXPECT_EQ(registry__value_read("text", nullptr, nullptr, &length), -1);
}

TEST(RegistryNames, LengthAndCharactersTheFileCanKeep)
{
    // A name may run to 64 characters. An empty or null name is refused, as is one with a double
    // quote or a leading underscore, while blanks, slashes and colons are allowed.
    EXPECT_TRUE(registry_is_legal_name(std::string(64, 'n').c_str()));
    EXPECT_FALSE(registry_is_legal_name(std::string(65, 'n').c_str()));
    EXPECT_FALSE(registry_is_legal_name(""));
    EXPECT_FALSE(registry_is_legal_name(nullptr));
    EXPECT_FALSE(registry_is_legal_name("a\"b"));
    EXPECT_FALSE(registry_is_legal_name("_hidden"));
    EXPECT_TRUE(registry_is_legal_name("with blank/and:colon"));
}

TEST(RegistryTree, NamesMatchExactlyFirstThenWithoutCase)
{
    fwset *root = regdb_create();
    // Two keys that differ only in case, as a file may hold them.
    fwset *lower = fwobj_new("abc"), *upper = fwobj_new("ABC"), *found = nullptr;
    fwobj_append(root, lower);
    fwobj_append(root, upper);
    // With 0, fwobj_obj_case tries an exact match first and then the first case-insensitive match
    // in append order. So "ABC" finds upper and "Abc" finds lower.
    EXPECT_EQ(fwobj_obj_case(root, "ABC", 0), upper);
    EXPECT_EQ(fwobj_obj_case(root, "Abc", 0), lower);
    // Adding a key that already exists in another case returns 0 and hands back the existing key;
    // no third key is made.
    EXPECT_EQ(regdb_add_key(root, "aBc", &found), 0);
    EXPECT_EQ(found, lower);

    ASSERT_EQ(regdb_add_val(root, "Port", "1"), 0);
    ASSERT_EQ(regdb_add_val(root, "PORT", "2"), 0); // the same value
    EXPECT_STREQ(regdb_get_val(root, "port"), "2");
    // Exactly one value remains, so "PORT" replaced "Port" rather than adding a second value.
    EXPECT_EQ(fwobj_nsons(root) - fwobj_nmember(root), 1);
    EXPECT_EQ(regdb_del_val(root, "nothing"), -10);
    EXPECT_EQ(regdb_del_key(root, "nothing"), -11);
    // Deleting "ABC" removes the exact match, upper, and leaves lower to answer that name without
    // case.
    EXPECT_EQ(regdb_del_key(root, "ABC"), 0);
    EXPECT_EQ(fwobj_obj_case(root, "ABC", 0), lower);
    fwset_destroy(root);
}

TEST(RegistryTree, ValuesStayBeforeSubKeysInCreationOrder)
{
    fwset *root = regdb_create();
    ASSERT_EQ(regdb_add_key(root, "k1", nullptr), 0);
    ASSERT_EQ(regdb_add_val(root, "v1", "1"), 0);
    ASSERT_EQ(regdb_add_key(root, "k2", nullptr), 0);
    ASSERT_EQ(regdb_add_val(root, "v2", "2"), 0);
    ASSERT_EQ(regdb_add_val(root, "v1", "changed"), 0);
    // Values come first, then sub-keys, each in creation order. Changing v1 keeps it in its first
    // place, and sub-keys are written as attributes with no name.
    EXPECT_STREQ(sio_swrite(nullptr, 0, root), "(\"Halvorn Repository Set\"\n"
                                               "\t:v1 (changed)\n"
                                               "\t:v2 (2)\n"
                                               "\t: (k1)\n"
                                               "\t: (k2)\n"
                                               ")\n");
    fwset_destroy(root);
}

TEST(RegistryTree, PathsTakeEitherSeparatorAndHaveLimits)
{
    fwset *root = regdb_create();
    fwset *made = nullptr, *found = nullptr;
    // With create set to 1 the missing keys are made, and the doubled separator adds no empty
    // component.
    ASSERT_EQ(regdb_cd_path(root, "SOFTWARE/Halvorn//QM1", 1, &made), 0);
    // The lookup ignores case, takes backslashes as well as slashes, and accepts leading and
    // trailing separators.
    EXPECT_EQ(regdb_cd_path(root, "\\software\\halvorn\\qm1\\", 0, &found), 0);
    EXPECT_EQ(found, made);
    EXPECT_EQ(regdb_cd_path(root, "software/missing", 0, &found), -11);
    // "_bad" is an illegal name, so the creating walk fails with -1 and, as the next check shows,
    // leaves no "_bad" key behind.
    EXPECT_EQ(regdb_cd_path(root, "software/_bad/x", 1, &found), -1);
    EXPECT_EQ(fwobj_obj_case(fwobj_obj_case(root, "software", 0), "_bad", 0), nullptr);

    char parent[2048], last[2048];
    // Outer separators are dropped, and the parent's components are rejoined with backslashes.
    ASSERT_EQ(regdb_split_path("/a/b\\c/", parent, sizeof parent, last, sizeof last), 0);
    EXPECT_STREQ(parent, "a\\b");
    EXPECT_STREQ(last, "c");
    ASSERT_EQ(regdb_split_path("only", parent, sizeof parent, last, sizeof last), 0);
    EXPECT_STREQ(parent, "");
    // "//" holds no component and fails. The 1025-character path also fails although both buffers
    // hold 2048, so that refusal is a length limit, not a lack of room.
    EXPECT_EQ(regdb_split_path("//", parent, sizeof parent, last, sizeof last), -1);
    EXPECT_EQ(regdb_split_path(std::string(1025, 'x').c_str(), parent, sizeof parent, last, sizeof last), -1);
    std::string many;
    for (int i = 0; i < 1001; ++i)
        many += "a/";
    // 1001 components are refused with -1. Dropping one leaves 1000, which passes the limit and
    // fails only as a missing key with -11.
    EXPECT_EQ(regdb_cd_path(root, many.c_str(), 0, &found), -1);
    EXPECT_EQ(regdb_cd_path(root, many.substr(2).c_str(), 0, &found), -11);
    fwset_destroy(root);
}
