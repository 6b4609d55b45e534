// The slot rules of the list of signed objects, and the references it holds.
#include <gtest/gtest.h>

#include <vector>

#include "cert/signed/fwSignedObjects.h"

namespace {

// The number of references an object holds: raise it by one and lower it
// again without destroying anything.
int references(fwSigned *obj)
{
    obj->IncRef();
    return obj->DecRef();
}

// The occupied slots as a vector of their indexes.
std::vector<int> occupied(const fwSignedObjects &list)
{
    std::vector<int> slots;
    for (int i = 0; i < list.Size(); ++i)
        if (list.get(i))
            slots.push_back(i);
    return slots;
}

TEST(SignedObjects, AddGoesAfterTheLastOccupiedSlot)
{
    struct Case {
        const char *name;
        int size;
        std::vector<int> filled; // slots set before the add
        int slot, size_after;
    } cases[] = {
        {"no array", 0, {}, 0, 10},
        {"empty slots", 4, {}, 0, 4},
        {"gap before the only object", 10, {3}, 4, 10},
        {"last slot occupied", 10, {9}, 10, 20},
        {"full list of 3", 3, {0, 1, 2}, 3, 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fwSignedObjects list(c.size);
        for (int i : c.filled)
            ASSERT_EQ(list.set(i, new fwSigned), 0);
        fwSigned *obj = new fwSigned;
        list.add(obj);
        EXPECT_EQ(list.get(c.slot), obj);
        EXPECT_EQ(list.Size(), c.size_after);
        EXPECT_EQ(list.Top(), c.slot);
        EXPECT_EQ(list.Count(), static_cast<int>(c.filled.size()) + 1);
        EXPECT_EQ(references(obj), 1);
    }
}

TEST(SignedObjects, SlotsOutsideTheArrayAreRefused)
{
    fwSignedObjects none(0);
    fwSigned *obj = new fwSigned;
    EXPECT_EQ(none.set(0, obj), -1);
    EXPECT_EQ(none.get(0), nullptr);
    EXPECT_EQ(none.Top(), -1);
    none.Del(0);
    none.add(nullptr);
    EXPECT_EQ(none.Size(), 0);

    fwSignedObjects list(3);
    EXPECT_EQ(list.set(3, obj), -1);
    EXPECT_EQ(list.set(-1, obj), -1);
    EXPECT_EQ(list.get(-1), nullptr);
    EXPECT_EQ(list.get(3), nullptr);
    fwFreeSigned(obj);
}

TEST(SignedObjects, ReleasingSlotsDropsTheirReferences)
{
    fwSigned *kept = new fwSigned;
    fwSignedObjects list(5);
    fwSaveSigned(kept); // the test's own reference
    ASSERT_EQ(list.set(1, kept), 0);
    EXPECT_EQ(references(kept), 2);

    // set over an occupied slot releases the object it held.
    ASSERT_EQ(list.set(1, new fwSigned), 0);
    EXPECT_EQ(references(kept), 1);
    fwSaveSigned(kept);
    list.add(kept);
    EXPECT_EQ(list.get(2), kept);
    list.Del(2);
    EXPECT_EQ(list.get(2), nullptr);
    EXPECT_EQ(references(kept), 1);

    list.add(new fwSigned);
    list.ClearAll();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Size(), 5);
    fwFreeSigned(kept);
}

TEST(SignedObjects, CopyIsCompactAndSharesTheObjects)
{
    fwSignedObjects list(10);
    fwSigned *a = new fwSigned, *b = new fwSigned;
    ASSERT_EQ(list.set(2, a), 0);
    ASSERT_EQ(list.set(5, b), 0);
    {
        fwSignedObjects copy(list);
        EXPECT_EQ(copy.Size(), 2);
        EXPECT_EQ(copy.Count(), 2);
        EXPECT_EQ(copy.get(0), a);
        EXPECT_EQ(copy.get(1), b);
        EXPECT_EQ(references(a), 2);
        EXPECT_EQ(references(b), 2);
    }
    EXPECT_EQ(references(a), 1);
    EXPECT_EQ(occupied(list), (std::vector<int>{2, 5}));

    fwSignedObjects empty(4);
    fwSignedObjects empty_copy(empty);
    EXPECT_EQ(empty_copy.Size(), 0);
}

// A list whose Add is the base's add, as those of fwCerts and fwCRLs are.
struct Objects : fwSignedObjects {
    using fwSignedObjects::fwSignedObjects;
    void Add(fwSigned *obj) { add(obj); }
};

TEST(SignedObjects, AddSharedKeepsTheCallersReference)
{
    Objects list(0);
    fwPKobjPtr<fwSigned> mine(new fwSigned);
    signed__add_shared(list, mine.get());
    EXPECT_EQ(list.get(0), mine.get());
    EXPECT_EQ(references(mine.get()), 2);
    list.ClearAll();
    EXPECT_EQ(references(mine.get()), 1);

    signed__add_shared(list, static_cast<fwSigned *>(nullptr));
    EXPECT_EQ(list.Count(), 0);
}

} // namespace
