/*
 * Tests the unique id table, which places each object in slot id mod size. The id counter moves on
 * past slots that are held, adding is refused when the table is full, and an id whose slot now
 * holds another id finds nothing.
 */
#include "base/container/idtable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

int objects[10];
void *O(int i)
{
    return &objects[i];
}

TEST(UniqId, IdsMoveOnAndStaleIdsFindNothing)
{
    uniq_id_table_t *t = uniq_id_create_table(4);
    EXPECT_EQ(uniq_id_add_object(t, O(1)), 1u);
    EXPECT_EQ(uniq_id_add_object(t, O(2)), 2u);
    EXPECT_EQ(uniq_id_add_object(t, O(3)), 3u);
    EXPECT_EQ(uniq_id_del_object(t, 2), O(2));
    EXPECT_EQ(uniq_id_add_object(t, O(4)), 4u); // slot 0
    // 5 would take slot 1, still held by id 1; 6 takes the freed slot 2.
    EXPECT_EQ(uniq_id_add_object(t, O(6)), 6u);
    // All four slots are held, so adding fails with 0.
    EXPECT_EQ(uniq_id_add_object(t, O(7)), 0u) << "full";
    EXPECT_EQ(uniq_id_get_object(t, 2), nullptr) << "slot 2 now holds id 6";
    EXPECT_EQ(uniq_id_get_object(t, 6), O(6));
    EXPECT_EQ(uniq_id_get_object(t, 0), nullptr);
    void *o = nullptr;
    EXPECT_EQ(uniq_id_check_uid(t, 4, &o), 0);
    EXPECT_EQ(o, O(4));
    EXPECT_EQ(uniq_id_check_uid(t, 8, nullptr), -1);
    EXPECT_EQ(uniq_id_del_object(t, 2), nullptr);

    std::vector<uint32_t> seen;
    uint32_t id = 0;
    while (uniq_id_iterate(t, id, &id, &o))
        seen.push_back(id);
    // Iteration goes by slot, 0 to 3, so the ids come out as 4, 1, 6, 3.
    EXPECT_EQ(seen, (std::vector<uint32_t>{4, 1, 6, 3}));
    uniq_id_destroy_table(t);
}

TEST(UniqId, CounterWrapSkipsZero)
{
    uniq_id_table_t *t = uniq_id_create_table(2);
    t->last_id = UINT32_MAX - 1;
    EXPECT_EQ(uniq_id_add_object(t, O(1)), UINT32_MAX); // slot 1
    // The next candidates are 0 (never handed out) and 1 (slot 1, held): the
    // free slot 0 gets the id equal to the size.
    EXPECT_EQ(uniq_id_add_object(t, O(2)), 2u);
    EXPECT_EQ(uniq_id_get_object(t, 2), O(2));
    uniq_id_destroy_table(t);
}

TEST(UniqId, GrowingKeepsEveryId)
{
    uniq_id_table_t *t = uniq_id_create_table(3);
    for (int i = 1; i <= 3; ++i)
        uniq_id_add_object(t, O(i));
    // The second argument multiplies the size, 3 × 3 = 9, and existing ids are still found; a
    // factor of 0 is rejected.
    EXPECT_EQ(uniq_id_increase_table(t, 3), 0);
    EXPECT_EQ(t->size, 9u);
    for (uint32_t id = 1; id <= 3; ++id)
        EXPECT_EQ(uniq_id_get_object(t, id), O(int(id)));
    // Id 4 now fits its own slot, slot 4 of 9.
    EXPECT_EQ(uniq_id_add_object(t, O(4)), 4u);
    EXPECT_EQ(uniq_id_increase_table(t, 0), -1);
    uniq_id_destroy_table(t);
    // A table of size 0 cannot be created.
    EXPECT_EQ(uniq_id_create_table(0), nullptr);
}

} // namespace
