/*
 * Checks fwString construction from a pointer and an optional length, Set, copying, joining,
 * comparison, ToLower and Zero. The construction cases share one strdup copy so the address
 * sanitizer sees any read past its zero.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "base/util/fwString.h"

namespace {

TEST(FwString, Construction)
{
    // Heap copies without slack let the address sanitizer catch a read past
    // the final 0.
    char *abc = strdup("abc");
    struct Case {
        const char *text;
        // -1 takes the whole string, a count past the end stops at the zero, 0 gives empty storage
        // rather than null, while -2 or a null text gives no storage and length 0.
        int n;
        const char *want; // null: no storage
    } cases[] = {
        {abc, -1, "abc"}, {abc, 2, "ab"},     {abc, 3, "abc"},       {abc, 10, "abc"},
        {abc, 0, ""},     {abc, -2, nullptr}, {nullptr, 5, nullptr}, {nullptr, -1, nullptr},
    };
    for (const Case &c : cases) {
        fwString s(c.text, c.n);
        if (c.want) {
            EXPECT_STREQ(s.getstr(), c.want) << c.n;
            EXPECT_EQ(s.length(), (int)strlen(c.want)) << c.n;
        } else {
            EXPECT_EQ(s.getstr(), nullptr) << c.n;
            EXPECT_EQ(s.length(), 0) << c.n;
        }
    }
    fwString set;
    // 100 exceeds the text, so Set stops at its zero.
    set.Set(abc, 100);
    EXPECT_STREQ(set, "abc");
    set.Set(nullptr);
    EXPECT_EQ(set.getstr(), nullptr);
    free(abc);
    EXPECT_EQ(fwString().getstr(), nullptr);
    EXPECT_EQ(fwString("x").length(), 1);
}

TEST(FwString, CopyJoinCompare)
{
    fwString a("key"), b(a);
    // The copy owns separate storage with equal contents.
    EXPECT_NE(a.getstr(), b.getstr());
    EXPECT_TRUE(a == b);
    b += fwString("=1");
    EXPECT_STREQ(b, "key=1");
    EXPECT_TRUE(a != b);
    // Assigned to itself through a second name, as a caller would.
    const fwString &same = a;
    // Self-assignment through a reference must keep the text.
    a = same;
    EXPECT_STREQ(a, "key");
    // Appending itself doubles the text.
    a += a;
    EXPECT_STREQ(a, "keykey");
    fwString c = fwString("x") + fwString("y") + "z";
    EXPECT_STREQ(c, "xyz");
    EXPECT_EQ(c.length(), 3);
    fwString empty;
    empty += fwString("e");
    EXPECT_STREQ(empty, "e");
    // No storage and an empty string compare equal.
    EXPECT_TRUE(fwString() == fwString(""));
    EXPECT_FALSE(fwString("ab") == fwString("ac"));

    fwString up("MiXeD");
    up.ToLower();
    EXPECT_STREQ(up, "mixed");
    up.Zero();
    EXPECT_EQ(up.length(), 5);
    // Zero clears the bytes but keeps length 5; 6 bytes compared include the final zero.
    EXPECT_EQ(memcmp(up.getstr(), "\0\0\0\0\0", 6), 0);
}

} // namespace
