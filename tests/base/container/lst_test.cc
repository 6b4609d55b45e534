/*
 * Tests the doubly linked list of void pointer elements: null-list handling, positional and sorted
 * insertion, lookup and iteration, deletion with and without the element destructor, concatenation
 * and sorting in both directions. The helpers values and values_backwards read a list forwards
 * from the first node and backwards from the last, so a broken link in either direction shows up
 * as a mismatch. make builds a list of int_ptr values with an optional destructor, and
 * record_release logs each element the list releases.
 */
#include "base/container/lst.h"
#include "support/int_pointer.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<intptr_t> values(lst_t *list)
{
    std::vector<intptr_t> out;
    for (lst_node_t *n = lst_first(list); n; n = lst_next(n))
        out.push_back(reinterpret_cast<intptr_t>(lst_data(n)));
    return out;
}

// Walks backwards too, so a broken previous link or last node shows.
std::vector<intptr_t> values_backwards(lst_t *list)
{
    std::vector<intptr_t> out;
    for (lst_node_t *n = lst_last(list); n; n = lst_prev(n))
        out.insert(out.begin(), reinterpret_cast<intptr_t>(lst_data(n)));
    return out;
}

lst_t *make(std::initializer_list<intptr_t> elements, lst_destr_t destr = nullptr)
{
    lst_t *list = lst_create_destr(destr);
    for (intptr_t e : elements)
        lst_insert_at_end(list, int_ptr(e));
    return list;
}

std::vector<intptr_t> released_elements;
void record_release(void *e)
{
    released_elements.push_back(reinterpret_cast<intptr_t>(e));
}

TEST(Lst, NullListsGiveNeutralResults)
{
    EXPECT_EQ(lst_nelements(nullptr), 0);
    EXPECT_EQ(lst_first(nullptr), nullptr);
    EXPECT_EQ(lst_data(nullptr), nullptr);
    EXPECT_EQ(lst_delete(nullptr, nullptr), -1);
    EXPECT_EQ(lst_delete_val_one(nullptr, int_ptr(1)), -1);
    EXPECT_EQ(lst_dequeue(nullptr), nullptr);
    EXPECT_EQ(lst_append(nullptr, nullptr, int_ptr(1)), nullptr);
    int found = 7;
    EXPECT_EQ(lst_insert_ascending_unique_ex(nullptr, int_ptr(1), &found), nullptr);
    lst_destroy(nullptr);

    // Inserting at the end of a null list creates a new list.
    lst_t *list = lst_insert_at_end(nullptr, int_ptr(3));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(values(list), std::vector<intptr_t>{3});
    lst_destroy(list);
}

TEST(Lst, PositionalInsertsKeepLinksAndCount)
{
    lst_t *list = make({1, 2, 3});
    lst_node_t *second = lst_getnth(list, 2);
    lst_insert_before(list, second, int_ptr(10));
    lst_insert_after(list, second, int_ptr(20));
    lst_insert_after(list, lst_last(list), int_ptr(30));
    lst_insert_before(list, lst_first(list), int_ptr(40));
    // The list itself, cast to a node, stands before the first node, so inserting after it adds at
    // the front.
    lst_insert_after(list, reinterpret_cast<lst_node_t *>(list), int_ptr(50));
    lst_node_t *added = lst_append(list, nullptr, int_ptr(60));
    EXPECT_EQ(lst_data(added), int_ptr(60));
    // With a null node, lst_append adds at the end; with a node, it inserts right after that node,
    // so 70 follows 2.
    lst_append(list, second, int_ptr(70));
    // 40 goes before 1 and then 50 before 40. 10 and 20 flank 2, with 70 between 2 and 20, while
    // 30 and 60 close the list.
    std::vector<intptr_t> want{50, 40, 1, 10, 2, 70, 20, 3, 30, 60};
    EXPECT_EQ(values(list), want);
    EXPECT_EQ(values_backwards(list), want);
    EXPECT_EQ(lst_nelements(list), 10);
    lst_destroy(list);
}

TEST(Lst, SortedInsertion)
{
    struct Case {
        const char *name;
        std::initializer_list<intptr_t> start;
        // Each insert function returns the list it was given.
        lst_t *(*insert)(lst_t *, void *);
        intptr_t value;
        std::vector<intptr_t> want;
    } cases[] = {
        {"ascending", {1, 5, 9}, lst_insert_ascending, 5, {1, 5, 5, 9}},
        {"ascending at back", {1, 5, 9}, lst_insert_ascending, 12, {1, 5, 9, 12}},
        {"ascending negative", {1, 5, 9}, lst_insert_ascending, -3, {-3, 1, 5, 9}},
        {"unique present", {1, 5, 9}, lst_insert_ascending_unique, 5, {1, 5, 9}},
        {"unique absent", {1, 5, 9}, lst_insert_ascending_unique, 6, {1, 5, 6, 9}},
        {"descending", {9, 5, 1}, lst_insert_descending, 4, {9, 5, 4, 1}},
        {"descending at front", {9, 5, 1}, lst_insert_descending, 11, {11, 9, 5, 1}},
    };
    for (const Case &c : cases) {
        lst_t *list = make(c.start);
        // An equal value joins the run of equal ones. The unique variant leaves the list unchanged
        // when the value is already present.
        EXPECT_EQ(c.insert(list, int_ptr(c.value)), list) << c.name;
        EXPECT_EQ(values(list), c.want) << c.name;
        EXPECT_EQ(values_backwards(list), c.want) << c.name;
        lst_destroy(list);
    }
}

// Equal elements by comparator go in front of those already present.
TEST(Lst, EqualElementGoesInFront)
{
    struct Item {
        int key;
    } a{5}, b{5}, c{1};
    lst_t *list = lst_create();
    // The comparator returns 1 for equal keys, -1 when the left key is smaller, and 0 otherwise.
    // With it, b goes ahead of the equal a, and d, equal to c, is reported found by unique
    // insertion and matched by lookup.
    lst_set_comparator(list, [](void *x, void *y) {
        int l = static_cast<Item *>(x)->key, r = static_cast<Item *>(y)->key;
        return l == r ? 1 : (l < r ? -1 : 0);
    });
    lst_insert_ascending(list, &a);
    lst_insert_ascending(list, &c);
    lst_insert_ascending(list, &b);
    EXPECT_EQ(lst_data(lst_getnth(list, 1)), &c);
    EXPECT_EQ(lst_data(lst_getnth(list, 2)), &b);
    EXPECT_EQ(lst_data(lst_getnth(list, 3)), &a);
    int found = 0;
    Item d{1};
    lst_insert_ascending_unique_ex(list, &d, &found);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(lst_nelements(list), 3);
    void *got = nullptr;
    EXPECT_EQ(lst_lookup(list, nullptr, &d, &got), lst_first(list));
    EXPECT_EQ(got, &c);
    lst_destroy(list);
}

TEST(Lst, NavigationAndLookup)
{
    lst_t *list = make({4, 7, 4});
    // Positions count from 1; 0 and anything past the count give null.
    EXPECT_EQ(lst_getnth(list, 0), nullptr);
    EXPECT_EQ(lst_getnth(list, 1), lst_first(list));
    EXPECT_EQ(lst_getnth(list, 4), nullptr);
    void *e = nullptr;
    lst_node_t *first4 = lst_lookup(list, nullptr, int_ptr(4), &e);
    EXPECT_EQ(first4, lst_first(list));
    // Passing a node resumes the search after it. So the second 4 is found at the last node, and
    // searching after that node finds nothing.
    EXPECT_EQ(lst_lookup(list, first4, int_ptr(4), nullptr), lst_last(list));
    EXPECT_EQ(lst_lookup(list, lst_last(list), int_ptr(4), nullptr), nullptr);
    std::vector<intptr_t> seen;
    // lst_iterate with a null node starts at the first node and puts each element in e.
    for (lst_node_t *n = lst_iterate(list, nullptr, &e); n; n = lst_iterate(list, n, &e))
        seen.push_back(reinterpret_cast<intptr_t>(e));
    EXPECT_EQ(seen, (std::vector<intptr_t>{4, 7, 4}));
    lst_destroy(list);
}

TEST(Lst, DeletingReleasesAndRemovingDoesNot)
{
    released_elements.clear();
    lst_t *list = make({20, 30, 20, 40, 20}, record_release);
    void *e = nullptr;
    // Removing from either end hands the element out without calling the destructor.
    EXPECT_EQ(lst_remove_at_end(list, &e), 1);
    EXPECT_EQ(e, int_ptr(20));
    EXPECT_EQ(lst_dequeue(list), int_ptr(20));
    EXPECT_TRUE(released_elements.empty());

    // After those removals only one 20 remains, and it is released once. A value that is not
    // present returns -1.
    EXPECT_EQ(lst_delete_val_all(list, int_ptr(20)), 0);
    EXPECT_EQ(released_elements, std::vector<intptr_t>{20});
    EXPECT_EQ(lst_delete_val_one(list, int_ptr(99)), -1);
    // lst_delete releases the element of the node it removes.
    EXPECT_EQ(lst_delete(list, lst_first(list)), 0);
    EXPECT_EQ(released_elements, (std::vector<intptr_t>{20, 30}));
    EXPECT_EQ(values(list), std::vector<intptr_t>{40});
    EXPECT_EQ(lst_nelements(list), 1);
    lst_destroy(list);
    // Destroying the list releases the elements that remain.
    EXPECT_EQ(released_elements, (std::vector<intptr_t>{20, 30, 40}));

    lst_t *empty = lst_create();
    EXPECT_EQ(lst_remove_at_start(empty, &e), 0);
    // On an empty list, removing reports 0 and deleting a value reports -1.
    EXPECT_EQ(lst_delete_val_all(empty, int_ptr(1)), -1);
    lst_destroy(empty);
}

TEST(Lst, Concat)
{
    lst_t *a = make({1, 2});
    lst_t *b = make({3});
    lst_t *other = make({9}, record_release);
    // Lists with different destructors are not joined, and both stay as they were.
    EXPECT_EQ(lst_concat(a, other), nullptr);
    EXPECT_EQ(values(a), (std::vector<intptr_t>{1, 2}));
    EXPECT_EQ(values(other), std::vector<intptr_t>{9});
    // The nodes of b follow those of a, with the back links and the count updated.
    EXPECT_EQ(lst_concat(a, b), a);
    EXPECT_EQ(values(a), (std::vector<intptr_t>{1, 2, 3}));
    EXPECT_EQ(values_backwards(a), (std::vector<intptr_t>{1, 2, 3}));
    EXPECT_EQ(lst_nelements(a), 3);
    lst_t *empty = lst_create();
    EXPECT_EQ(lst_concat(empty, a), empty);
    EXPECT_EQ(values_backwards(empty), (std::vector<intptr_t>{1, 2, 3}));
    // A null first list returns the second one as it is.
    EXPECT_EQ(lst_concat(nullptr, empty), empty);
    lst_destroy(empty);
    released_elements.clear();
    lst_destroy(other);
}

TEST(Lst, SortBothWays)
{
    struct Case {
        std::initializer_list<intptr_t> start;
        std::vector<intptr_t> ascending;
    } cases[] = {
        {{}, {}},
        {{1}, {1}},
        {{2, 1}, {1, 2}},
        {{5, 3, 8, 3, -1, 0, 8, 2}, {-1, 0, 2, 3, 3, 5, 8, 8}},
        {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
        {{7, 7, 7}, {7, 7, 7}},
    };
    // Each case sorts fresh lists both ways. The descending result must be the reverse of the
    // ascending one, duplicates included.
    for (const Case &c : cases) {
        lst_t *up = make(c.start);
        lst_sort_ascending(up);
        EXPECT_EQ(values(up), c.ascending);
        lst_t *down = make(c.start);
        lst_sort_descending(down);
        std::vector<intptr_t> want(c.ascending.rbegin(), c.ascending.rend());
        EXPECT_EQ(values(down), want);
        EXPECT_EQ(values_backwards(down), want);
        lst_destroy(up);
        lst_destroy(down);
    }
}

// Sorting a reversed list makes every partition lopsided; the sort must not
// recurse once per element, so it fits in a small thread stack.
TEST(Lst, SortOfReversedListRunsInSmallStack)
{
    constexpr int n = 8000;
    lst_t *list = lst_create();
    for (int i = n; i > 0; --i)
        lst_insert_at_end(list, int_ptr(i));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 128 KiB of stack for a list of 8000 elements in descending order.
    pthread_attr_setstacksize(&attr, 128 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void *l) -> void * {
                      lst_sort_ascending(static_cast<lst_t *>(l));
                      return nullptr;
                  },
                  list),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    std::vector<intptr_t> got = values(list);
    ASSERT_EQ(got.size(), size_t(n));
    // The list must come back as 1 to 8000 with no element lost.
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(got[i], i + 1);
    lst_destroy(list);
}

} // namespace
