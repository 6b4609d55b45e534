/*
 * Tests of the fwobj helpers, which store typed values as texts in a set's members and read them
 * back. Each test builds a set with fwobj_new, fills it through the put functions and checks
 * either the stored text or the result of a typed getter, then releases the set with
 * fwset_destroy. Further tests cover member lookup, copying, arrays of members, building sets with
 * fwobj_gen, and calls through registered function numbers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/set/FwAtom.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "base/set/sio.h"

TEST(Fwobj, ValuesAreStoredAsTheseTexts)
{
    fwset *o = fwobj_new("o");
    fwobj_putint(o, "int", -5);
    // Unsigned values are stored as 0x-prefixed hexadecimal, except zero, which is stored as the
    // text (nil).
    fwobj_putuint(o, "uint0", 0);
    fwobj_putuint(o, "uint255", 255);
    fwobj_putint64(o, "i64", INT64_MIN);
    fwobj_putuint64_decimal(o, "u64d", UINT64_MAX);
    // fwobj_putuint64 pads to sixteen hexadecimal digits, so 1<<32 becomes 0x0000000100000000,
    // while the _decimal form writes plain decimal.
    fwobj_putuint64(o, "u64", uint64_t{1} << 32);
    // The opaque value is written as hexadecimal with no prefix: 0xbeef becomes beef.
    fwobj_putopaque(o, "opaque", 0xbeef);
    const unsigned char bytes[] = {0x0a, 0x0b};
    // Binary data is written as hexadecimal with the last byte first: {0x0a, 0x0b} becomes 0b0a.
    fwobj_putbinary(o, "bin", bytes, 2);
    struct {
        const char *member;
        const char *text;
    } cases[] = {
        {"int", "-5"},
        {"uint0", "(nil)"},
        {"uint255", "0xff"},
        {"i64", "-9223372036854775808"},
        {"u64d", "18446744073709551615"},
        {"u64", "0x0000000100000000"},
        {"opaque", "beef"},
        {"bin", "0b0a"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(fwobj_get(o, c.member), c.text) << c.member;
    fwset_destroy(o);
}

TEST(Fwobj, TypedGettersReadTheirBases)
{
    fwset *o = fwobj_new("o");
    int i = 77;
    // A missing member returns 0 and leaves the output as it was; an empty text also returns 0.
    EXPECT_EQ(fwobj_getint(o, "missing", &i), 0);
    EXPECT_EQ(i, 77);
    fwobj_put(o, "empty", "");
    EXPECT_EQ(fwobj_getint(o, "empty", &i), 0);

    struct {
        const char *text;
        int as_int;
        int as_num;
    } ints[] = {{"0x10", 16, 0}, {"010", 8, 10}, {"-5", -5, -5}};
    for (const auto &c : ints) {
        fwobj_put(o, "v", c.text);
        ASSERT_EQ(fwobj_getint(o, "v", &i), 1);
        EXPECT_EQ(i, c.as_int) << c.text;
        EXPECT_EQ(fwobj_getnum(o, "v", 99), c.as_num) << c.text;
    }
    // The default 99 is returned only when the member is missing.
    EXPECT_EQ(fwobj_getnum(o, "missing", 99), 99);

    unsigned int u = 1;
    fwobj_putuint(o, "u", 0);
    EXPECT_EQ(fwobj_getuint(o, "u", &u), 1);
    EXPECT_EQ(u, 0u);
    uintptr_t wide = 0;
    // The same getter also fills a uintptr_t, keeping the full width of UINTPTR_MAX.
    fwobj_putuint(o, "w", UINTPTR_MAX);
    EXPECT_EQ(fwobj_getuint(o, "w", &wide), 1);
    EXPECT_EQ(wide, UINTPTR_MAX);

    uint64_t v = 5;
    fwobj_putuint64(o, "h", 0x0123456789abcdefULL);
    EXPECT_EQ(fwobj_getuint64(o, "h", &v), 1);
    EXPECT_EQ(v, 0x0123456789abcdefULL);
    struct {
        const char *text;
        int result;
        uint64_t value;
    } hex[] = {
        {"0x1", 0, 5},
        {"0X0000000000000001", 0, 5},
        {"0x000000000000000G", 0, 5},
        {"0x00000000000000FF", 1, 255},
        {"0x00000000000000ffz", 0, 255},
    };
    // fwobj_getuint64 accepts only a lowercase 0x followed by sixteen hex digits of either case. A
    // short text, an uppercase X or a bad digit returns 0 and leaves v unchanged. Trailing text
    // after sixteen good digits also returns 0, yet the value is still stored, as the last case
    // shows.
    for (const auto &c : hex) {
        v = 5;
        fwobj_put(o, "h", c.text);
        EXPECT_EQ(fwobj_getuint64(o, "h", &v), c.result) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }

    int64_t s64 = 0;
    fwobj_putint64(o, "s", -42);
    EXPECT_EQ(fwobj_getint64(o, "s", &s64), 1);
    EXPECT_EQ(s64, -42);
    // The opaque getter has no failure result, so a missing member reads as 0.
    EXPECT_EQ(fwobj_getopaque(o, "missing"), 0u);
    fwset_destroy(o);
}

TEST(Fwobj, BytesAreKeptLastByteFirst)
{
    fwset *o = fwobj_new("o");
    const unsigned char bytes[] = {0x01, 0x02, 0x03};
    fwobj_putbinary(o, "b", bytes, 3);
    EXPECT_STREQ(fwobj_get(o, "b"), "030201");
    EXPECT_EQ(fwobj_getbinarylen(o, "b"), 4);
    unsigned char full[3] = {};
    EXPECT_EQ(fwobj_getbinary(o, "b", full, 3), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(full), 3), "\x01\x02\x03");
    unsigned char one[1] = {};
    // A buffer shorter than the data receives the first stored byte, which is the last original
    // one: 0x03.
    EXPECT_EQ(fwobj_getbinary(o, "b", one, 1), 1);
    EXPECT_EQ(one[0], 0x03);
    // A missing member gives -1 from both the byte getter and the length getter.
    EXPECT_EQ(fwobj_getbinary(o, "missing", one, 1), -1);
    EXPECT_EQ(fwobj_getbinarylen(o, "missing"), -1);
    fwset_destroy(o);
}

// The secure form holds the same text as a secure atom, wiped when the last
// reference goes; the plain form's atom is not.
TEST(Fwobj, SecureBytesAreTheSameTextAsASecureAtom)
{
    fwset *o = fwobj_new("o");
    const unsigned char plain[] = {0x5e, 0x71, 0x0c}, secret[] = {0x5e, 0x71, 0x0d};
    fwobj_putbinary(o, "plain", plain, 3);
    // Bytes 0x5e 0x71 0x0d are stored reversed as 0d715e, and the atom for that text is marked
    // secure.
    fwobj__putbinary_secure(o, "secret", secret, 3);
    EXPECT_STREQ(fwobj_get(o, "plain"), "0c715e");
    EXPECT_STREQ(fwobj_get(o, "secret"), "0d715e");
    EXPECT_FALSE(FwAtom("0c715e").IsSecure());
    EXPECT_TRUE(FwAtom("0d715e").IsSecure());
    fwset_destroy(o);
}

TEST(Fwobj, TextMembersReplaceAppendAndReportMissing)
{
    fwset *o = fwobj_new("o");
    fwobj_put(o, "k", "1");
    // Putting an existing name replaces its value, so the member count stays 1; fwobj_aappend then
    // adds a second member of the same name.
    fwobj_put(o, "k", "2");
    EXPECT_EQ(fwobj_nsons(o), 1);
    EXPECT_STREQ(fwobj_get(o, "k"), "2");
    fwobj_aappend(o, "k", fwobj_new("3"));
    EXPECT_EQ(fwobj_nsons(o), 2);
    // fwobj_get gives an empty text for a missing member, whereas fwobj_get_safe gives null, and
    // also gives null for a null set.
    EXPECT_STREQ(fwobj_get(o, "missing"), "");
    EXPECT_EQ(fwobj_get_safe(o, "missing"), nullptr);
    EXPECT_EQ(fwobj_get_safe(nullptr, "k"), nullptr);
    // A null member name addresses the set's own name.
    fwobj_put(o, nullptr, "renamed");
    EXPECT_STREQ(fwobj_name(o), "renamed");
    EXPECT_STREQ(fwobj_get(o, nullptr), "renamed");
    fwset_destroy(o);
}

TEST(Fwobj, CreatedMembersAndInsertedItemsBelongToTheParent)
{
    fwset *o = fwobj_new("o");
    // With create set to 1, the member is made and held once by the parent; with 0, only an
    // existing member is returned.
    fwset *made = fwobj_getobj(o, "sub", 1);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getcount(), 1);
    EXPECT_EQ(fwobj_getobj(o, "sub", 0), made);
    EXPECT_EQ(fwobj_getobj(o, "none", 0), nullptr);

    fwset *x1 = fwobj_new("x");
    fwobj_insert(o, x1);
    fwset *x2 = fwobj_new("x");
    fwobj_insert(o, x2);
    fwobj_insert(o, fwobj_new("y"));
    // Inserting a set whose name already exists replaces the old one, so x2 takes x1's place and
    // two members remain; lookup by member name ignores case, so Y finds y.
    EXPECT_EQ(fwobj_nmember(o), 2);
    EXPECT_EQ(fwobj_obj(o, "x"), x2);
    EXPECT_EQ(fwobj_member(o, "Y"), fwobj_ithmember(o, 1));
    fwset_destroy(o);
}

TEST(Fwobj, CopySharesMembersUntilOneIsReplaced)
{
    fwset *src = fwobj_new("src");
    fwobj_put(src, "k", "old");
    fwset *inner = fwobj_getobj(src, "inner", 1);
    // The copy has its own k after the put, but it shares inner with src, so a write through the
    // copy shows in src's inner.
    fwset *copy = fwobj_copy(src);
    fwobj_put(copy, "k", "new");
    EXPECT_STREQ(fwobj_get(src, "k"), "old");
    fwobj_put(fwobj_getobj(copy, "inner", 0), "seen", "yes");
    EXPECT_STREQ(fwobj_get(inner, "seen"), "yes");
    fwset_destroy(copy);
    fwset_destroy(src);
}

TEST(Fwobj, ArraysListMembersInOrder)
{
    fwset *o = fwobj_new("o");
    fwobj_aappend(o, "a", fwobj_new("2"));
    fwobj_aappend(o, "b", fwobj_new("9"));
    fwobj_aappend(o, "a", fwobj_new("1"));
    // A null name lists every member, three here.
    fwset **all = fwobj_array(o, nullptr);
    EXPECT_EQ(fwobj_array_nelem(all), 3);
    // Only the members named a are collected and sorted by set name, so "1" comes before "2".
    fwset **as = fwobj_sorted_array(o, "a", [](const void *x, const void *y) {
        return strcmp((*static_cast<fwset *const *>(x))->getname(),
                      (*static_cast<fwset *const *>(y))->getname());
    });
    ASSERT_EQ(fwobj_array_nelem(as), 2);
    EXPECT_STREQ(as[0]->getname(), "1");
    fwset **both = fwobj_array_concat(all, as);
    EXPECT_EQ(fwobj_array_nelem(both), 5);
    // Reallocating a duplicate of all to two slots leaves it holding one element.
    fwset **shrunk = fwobj_array_realloc(fwobj_array_dup(all), 2);
    EXPECT_EQ(fwobj_array_nelem(shrunk), 1);
    for (fwset **a : {all, as, both, shrunk})
        fwobj_array_free(a);
    // A null set yields a null array.
    EXPECT_EQ(fwobj_array(nullptr, "a"), nullptr);
    fwset_destroy(o);
}

TEST(Fwobj, GenBuildsMembersOfEveryKind)
{
    // fwobj_gen takes triples of member name, kind and value, ended by a null name.
    fwset *sub = fwobj_gen("sub", "x", FWOBJ_KIND_TEXT, "1", static_cast<const char *>(nullptr));
    fwset *o =
        fwobj_gen("o", "n", FWOBJ_KIND_INT, -3, "t", FWOBJ_KIND_TEXT, "text", "s", FWOBJ_KIND_OBJ, sub, "p",
                  FWOBJ_KIND_UINT, reinterpret_cast<void *>(0x10), static_cast<const char *>(nullptr));
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(sio_swrite(nullptr, 0, o),
                 "(o\n\t:n (-3)\n\t:t (text)\n\t:s (sub\n\t\t:x (1)\n\t)\n\t:p (0x10)\n)\n");
    // The member s is a new set rather than sub itself, which is why sub is released on its own
    // below.
    EXPECT_NE(fwobj_getobj(o, "s", 0), sub);
    // An unknown kind, 99, makes fwobj_gen return null.
    EXPECT_EQ(fwobj_gen("bad", "k", 99, nullptr, static_cast<const char *>(nullptr)), nullptr);
    fwset_destroy(o);
    fwset_destroy(sub);
}

// Only functions registered in this process can be reached through a stored
// number; any other number, as a file or a peer may supply, is refused. The
// registry lives as long as the process, so one function is registered here
// and another one never is.
static int g_called;
static int record_call(void *, fwset *)
{
    return ++g_called;
}
static int never_registered(void *, fwset *)
{
    return 100;
}

TEST(Fwobj, CallReachesOnlyRegisteredFunctions)
{
    g_called = 0;
    // Registering returns 0, and the number of record_call becomes callable.
    ASSERT_EQ(fwobj_register_call(record_call), 0);
    fwset *o = fwobj_new("o");
    // With no fn member the call fails with -1; a stored zero then returns 0 without running any
    // function.
    EXPECT_EQ(fwobj_call(o, "fn"), -1);
    fwobj_putuint(o, "fn", 0);
    EXPECT_EQ(fwobj_call(o, "fn"), 0);
    fwobj_putuint(o, "fn", reinterpret_cast<uintptr_t>(&never_registered));
    EXPECT_EQ(fwobj_call(o, "fn"), -1);
    fwobj_putuint(o, "fn", reinterpret_cast<uintptr_t>(&record_call));
    EXPECT_EQ(fwobj_call(o, "fn"), 1);
    // A number given as text that matches no registered function is refused as well.
    fwobj_put(o, "fn", "0x41414141");
    EXPECT_EQ(fwobj_call(o, "fn"), -1);
    // Only the single call through record_call's own number ran.
    EXPECT_EQ(g_called, 1);
    fwset_destroy(o);
}
