/*
 * Exercises PMlist as one array of fixed-size items, each followed by flag bytes that move with
 * it. It covers growth, insertion before an index, removal of one item through the free callback,
 * and a duplicate that frees nothing of its own. note_free records the value of each item the list
 * hands to the callback, so each test checks which items were released and in what order.
 */
#include "sic/policy/pm_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sic/policy/internal/pm_internal.h"

namespace {

std::vector<int> freed;

void note_free(void *item)
{
    int value;
    memcpy(&value, item, sizeof value);
    freed.push_back(value);
}

std::vector<int> values(const PMlist_t *list)
{
    std::vector<int> out;
    for (int i = 0; i < list->count; ++i)
        out.push_back(pm__get<int>(list, i));
    return out;
}

TEST(PMList, GrowsInsertsAndDestroysInPlace)
{
    freed.clear();
    PMlist_t *list = PM_list_init("numbers", sizeof(int), 1, note_free, nullptr, 1);
    ASSERT_NE(list, nullptr);
    // With a 4-byte int, each slot is 5 bytes: the item, then its flag.
    EXPECT_EQ(list->stride, static_cast<int>(sizeof(int)) + 1);
    for (int v : {10, 20, 30}) {
        ASSERT_EQ(PM_list_append_item(list, &v), PM_OK);
        *pm__flag(list, list->count - 1) = static_cast<unsigned char>(v / 10);
    }
    // The capacity becomes twice the count that needed room.
    EXPECT_EQ(list->capacity, 6);
    int v = 5;
    // Index 0 puts 5 in front, and index 3 puts 25 before 30. The flag 3 set for 30 moves with it
    // to index 4. Index 6 lies past the count of 5 and is refused.
    ASSERT_EQ(PM_list_inesrt_item_before_item(list, &v, 0), PM_OK);
    v = 25;
    ASSERT_EQ(PM_list_inesrt_item_before_item(list, &v, 3), PM_OK);
    EXPECT_EQ(values(list), (std::vector<int>{5, 10, 20, 25, 30}));
    EXPECT_EQ(*pm__flag(list, 4), 3);
    EXPECT_EQ(PM_list_inesrt_item_before_item(list, &v, 6), PM_ILLEGAL_PARAMETER);

    // Only the removed item reaches the callback, and the later items shift down with their flags.
    ASSERT_EQ(PM_list_destroy_item(list, 1), PM_OK);
    EXPECT_EQ(freed, (std::vector<int>{10}));
    EXPECT_EQ(values(list), (std::vector<int>{5, 20, 25, 30}));
    EXPECT_EQ(*pm__flag(list, 3), 3);
    EXPECT_EQ(PM_list_destroy_item(list, 4), PM_ILLEGAL_PARAMETER);

    // A duplicate shares the elements without owning them.
    PMlist_t *dup = PM_list_dup(list);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(values(dup), values(list));
    // Freeing the duplicate calls no callback. Freeing the list then releases the remaining items
    // in order: 5, 20, 25 and 30.
    PM_list_free(dup);
    EXPECT_EQ(freed, (std::vector<int>{10}));
    PM_list_free(list);
    EXPECT_EQ(freed, (std::vector<int>{10, 5, 20, 25, 30}));
}

} // namespace
