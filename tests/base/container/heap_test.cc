/*
 * Tests the priority heap, which pops the lowest priority first, breaks ties by insertion order,
 * and keeps a hash lookup so that an element equal to a stored one replaces it. The HeapTest
 * fixture builds a heap of Item pointers whose equality is the id. item_free records in freed each
 * name the heap releases, and SetUp clears that list. Popped items are handed out and deleted by
 * the test itself. A final randomized run checks every operation against a std::map reference,
 * with both a spread and a clashing hash.
 */
#include "base/container/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Elements are equal when their ids are; the name tells copies apart.
struct Item {
    int id;
    std::string name;
};

unsigned item_hash(const void *p, intptr_t)
{
    return unsigned(static_cast<const Item *>(p)->id);
}
int item_cmp(const void *a, const void *b, intptr_t)
{
    // Returns 0 for equal ids and 1 otherwise, so 0 means a match.
    return static_cast<const Item *>(a)->id != static_cast<const Item *>(b)->id;
}

std::vector<std::string> freed;
void item_free(void *p)
{
    Item *item = static_cast<Item *>(p);
    freed.push_back(item->name);
    delete item;
}

struct HeapTest : ::testing::Test {
    // Created for each test; heap_destroy in TearDown releases whatever is still stored.
    heap_t *heap = heap_create(item_hash, item_cmp, item_free);
    void SetUp() override { freed.clear(); }
    void TearDown() override { heap_destroy(heap); }

    Item *add(int id, const std::string &name, double priority)
    {
        Item *item = new Item{id, name};
        // The heap keeps the pointer. It is freed by item_free when the heap releases it, or by
        // the caller after a pop.
        EXPECT_EQ(heap_insert(heap, priority, item), 0);
        return item;
    }

    std::vector<std::string> drain()
    {
        std::vector<std::string> out;
        // A pop hands the element out without releasing it, so drain deletes it. The loop ends at
        // the null pop on an empty heap.
        while (Item *item = static_cast<Item *>(heap_pop(heap, nullptr))) {
            out.push_back(item->name);
            delete item;
        }
        return out;
    }
};

TEST_F(HeapTest, PopOrderWithTiesInInsertionOrder)
{
    struct Case {
        std::vector<std::pair<std::string, double>> inserts;
        std::vector<std::string> order;
    } cases[] = {
        {{{"a", 3}, {"b", 1}, {"c", 2}}, {"b", "c", "a"}},
        {{{"first", 5}, {"second", 5}}, {"first", "second"}},
        {{{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}}, {"a", "b", "c", "d", "e"}},
        {{{"x", 2}, {"a", 1}, {"y", 2}, {"b", 1}, {"z", 2}, {"c", 0.5}}, {"c", "a", "b", "x", "y", "z"}},
        {{{"neg", -1e9}, {"zero", 0}, {"big", 1e300}}, {"neg", "zero", "big"}},
    };
    // The cases share one heap. drain empties it, so ids restarting at 1 never replace an element
    // from a previous case.
    for (const Case &c : cases) {
        int id = 0;
        for (auto &[name, priority] : c.inserts)
            add(++id, name, priority);
        EXPECT_EQ(heap_size(heap), int(c.inserts.size()));
        // In the fourth case, c at 0.5 pops first, then a and b tie at 1 and come out in insertion
        // order, then x, y and z at 2.
        EXPECT_EQ(drain(), c.order);
    }
    EXPECT_TRUE(freed.empty());
}

TEST_F(HeapTest, InsertReplacesEqualElement)
{
    add(1, "old", 1);
    add(2, "other", 2);
    // Id 1 again with a different object: the old one is released at once and the new one takes
    // priority 3.
    add(1, "new", 3);
    EXPECT_EQ(freed, std::vector<std::string>{"old"});
    EXPECT_EQ(heap_size(heap), 2);
    Item probe{1, "probe"};
    double priority = 0;
    Item *stored = static_cast<Item *>(heap_lookup(heap, &probe, &priority));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->name, "new");
    EXPECT_EQ(priority, 3);
    EXPECT_EQ(drain(), (std::vector<std::string>{"other", "new"}));
}

// Inserting the stored object again only moves it; it is not released.
TEST_F(HeapTest, ReinsertingStoredObjectKeepsIt)
{
    Item *a = add(1, "a", 1);
    add(2, "b", 2);
    // The same pointer again only moves to priority 5, so b at 2 becomes the top.
    EXPECT_EQ(heap_insert(heap, 5, a), 0);
    EXPECT_TRUE(freed.empty());
    EXPECT_EQ(heap_size(heap), 2);
    double top = 0;
    EXPECT_EQ(static_cast<Item *>(heap_top(heap, &top))->name, "b");
    EXPECT_EQ(top, 2);
    // Back at 2, a ties b and pops after it, so a move counts as a later insertion for
    // tie-breaking.
    EXPECT_EQ(heap_insert(heap, 2, a), 0);
    EXPECT_EQ(drain(), (std::vector<std::string>{"b", "a"}));
}

TEST_F(HeapTest, PopHandsOutAndDeleteReleases)
{
    add(1, "a", 1);
    add(2, "b", 2);
    add(3, "c", 3);
    EXPECT_EQ(*heap_top_prior(heap), 1);
    Item probe{2, "probe"};
    // heap_delete returns 1 for a found element, which it releases, and 0 when nothing matches.
    EXPECT_EQ(heap_delete(heap, &probe), 1);
    EXPECT_EQ(heap_delete(heap, &probe), 0);
    EXPECT_EQ(freed, std::vector<std::string>{"b"});
    double priority = 0;
    Item *top = static_cast<Item *>(heap_pop(heap, &priority));
    EXPECT_EQ(top->name, "a");
    EXPECT_EQ(priority, 1);
    delete top;
    // Popping does not release, so freed is unchanged.
    EXPECT_EQ(freed, std::vector<std::string>{"b"});
    heap_destroy(heap);
    EXPECT_EQ(freed, (std::vector<std::string>{"b", "c"}));
    // TearDown then passes null to heap_destroy, as the lines below do for pop and top.
    heap = nullptr;
    EXPECT_EQ(heap_pop(nullptr, nullptr), nullptr);
    EXPECT_EQ(heap_top_prior(nullptr), nullptr);
}

TEST_F(HeapTest, IteratorVisitsEverySlot)
{
    for (int i = 1; i <= 10; ++i)
        add(i, std::to_string(i), 10 - i);
    heap_iterator *it = heap_iterator_create(heap);
    int seen = 0;
    double priority;
    // heap_iterator_next returns each element once, then null, and keeps returning null on later
    // calls.
    while (heap_iterator_next(it, &priority))
        seen++;
    EXPECT_EQ(seen, 10);
    EXPECT_EQ(heap_iterator_next(it, &priority), nullptr);
    heap_iterator_destroy(it);
}

// Deleted and replaced elements leave nothing behind that the iterator,
// the top or the count would show.
TEST_F(HeapTest, IteratorSkipsDeletedAndReplaced)
{
    for (int i = 1; i <= 6; ++i)
        add(i, "v" + std::to_string(i), i);
    Item probe{2, "probe"};
    EXPECT_EQ(heap_delete(heap, &probe), 1);
    add(4, "v4b", 0.5);
    add(6, "v6b", 10);
    probe.id = 1;
    EXPECT_EQ(heap_delete(heap, &probe), 1);
    std::map<std::string, double> seen;
    heap_iterator *it = heap_iterator_create(heap);
    double priority;
    while (Item *item = static_cast<Item *>(heap_iterator_next(it, &priority)))
        EXPECT_TRUE(seen.emplace(item->name, priority).second) << item->name;
    heap_iterator_destroy(it);
    // Deleting 2 and 1 and replacing 4 and 6 leaves exactly four elements, with the replacements
    // at their new priorities.
    EXPECT_EQ(seen, (std::map<std::string, double>{{"v3", 3}, {"v4b", 0.5}, {"v5", 5}, {"v6b", 10}}));
    EXPECT_EQ(heap_size(heap), 4);
    EXPECT_EQ(static_cast<Item *>(heap_top(heap, &priority))->name, "v4b");
    EXPECT_EQ(drain(), (std::vector<std::string>{"v4b", "v3", "v5", "v6b"}));
}

// Few distinct hash values, so that many elements compete for the same
// place in the lookup table.
unsigned clashing_hash(const void *p, intptr_t)
{
    // Only seven distinct values.
    return unsigned(reinterpret_cast<uintptr_t>(p) % 7);
}

// A long mixed run against a sorted reference: every element keeps a
// correct position through moves, deletions, replacements and growth, with
// well spread and with clashing hash values.
TEST(Heap, RandomOperationsMatchReference)
{
    // A null hash function selects the default, labelled integer hash in the trace.
    for (hash_func_t hash : {hash_func_t(nullptr), clashing_hash}) {
        SCOPED_TRACE(hash ? "clashing hash" : "integer hash");
        heap_t *heap = heap_create(hash, nullptr, nullptr);
        std::map<intptr_t, std::pair<double, uint64_t>> reference; // element -> (priority, insert order)
        std::mt19937 rng(7);
        uint64_t order = 0;
        for (int step = 0; step < 20000; ++step) {
            // Elements come from a pool of 3000, so repeats are common. These make replacements
            // and deletes that hit a stored element frequent.
            intptr_t element = 17 + rng() % 3000;
            void *key = reinterpret_cast<void *>(element);
            int op = rng() % 4;
            if (op < 2) {
                // Only 50 priorities exist, so ties are frequent and insertion order decides many
                // pops.
                double priority = double(rng() % 50);
                ASSERT_EQ(heap_insert(heap, priority, key), 0);
                // A repeated insert takes a fresh order number, matching the rule that a move
                // counts as a later insertion.
                reference[element] = {priority, order++};
            } else if (op == 2) {
                ASSERT_EQ(heap_delete(heap, key), int(reference.erase(element)));
            } else if (!reference.empty()) {
                // Pairs compare by priority and then order, so the minimum is the element heap_pop
                // must return.
                auto best = std::min_element(reference.begin(), reference.end(),
                                             [](auto &a, auto &b) { return a.second < b.second; });
                double priority;
                ASSERT_EQ(reinterpret_cast<intptr_t>(heap_pop(heap, &priority)), best->first);
                ASSERT_EQ(priority, best->second.first);
                reference.erase(best);
            }
            ASSERT_EQ(heap_size(heap), int(reference.size()));
            // After every step, the touched element must be found exactly when the reference holds
            // it, and with its priority.
            auto expected = reference.find(element);
            double priority = -1;
            ASSERT_EQ(heap_lookup(heap, key, &priority), expected == reference.end() ? nullptr : key);
            if (expected != reference.end()) {
                ASSERT_EQ(priority, expected->second.first);
            }
        }
        heap_destroy(heap);
    }
}

} // namespace
