/*
 * Tests ExtArray, an int array that grows on access: a new one holds 100 zeroed words, a negative
 * index gives null, and the exta_ functions read and write entries through it.
 */
#include "base/container/array.h"

#include <gtest/gtest.h>

namespace {

TEST(ExtArray, GrowsToTwiceTheIndexWithZeroWords)
{
    ExtArray a(-1);
    int *words = a.GetArray();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(words[i], 0);
    *a[99] = 7;
    EXPECT_EQ(a.GetArray(), words) << "index 99 fits in 100 words";

    *a[150] = 42;
    words = a.GetArray();
    EXPECT_EQ(words[99], 7);
    EXPECT_EQ(words[150], 42);
    for (int i = 100; i < 300; ++i) {
        if (i != 150) {
            ASSERT_EQ(words[i], 0) << i;
        }
    }
    a[299];
    EXPECT_EQ(a.GetArray(), words) << "300 words after the growth";
    a[300];
    EXPECT_NE(a.GetArray(), words);
    EXPECT_EQ(a[-1], nullptr);
}

TEST(ExtArray, FlatEntries)
{
    ExtArray *a = exta_create(0);
    EXPECT_EQ(exta_get(a, 0), 0);
    EXPECT_NE(exta_set(a, 0, 5), nullptr);
    EXPECT_EQ(exta_get(a, 0), 5);
    exta_set(a, 1000, 9);
    EXPECT_EQ(exta_get(a, 1000), 9);
    EXPECT_EQ(exta_get(a, 0), 5);
    EXPECT_EQ(exta_get(a, -3), 0);
    exta_destruct(a);
}

} // namespace
