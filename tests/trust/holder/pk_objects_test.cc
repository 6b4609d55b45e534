/*
 * Tests the reference-counted list fwPKObjects and named objects through TrackedImp, whose
 * destructor appends its name to a vector, so each test sees exactly when the last reference to an
 * object went. A new object starts with its creator's reference. Add takes another, Delete and
 * fwFreePKobj each drop one, and a destroyed list drops the references it still holds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trust/holder/fwPKNamedObj.h"
#include "trust/holder/fwPKObjects.h"

namespace {

// A named object that records its own destruction, so that the tests see
// when the last reference went.
class TrackedImp : public fwPKNamedObj_imp {
public:
    // Purpose 0 and no id, since only the name matters for tracking.
    TrackedImp(const char *name, std::vector<std::string> *gone)
        : fwPKNamedObj_imp(name, 0, nullptr, 0), gone_(gone)
    {}
    // The name is read in the derived destructor, while the base part is still whole.
    ~TrackedImp() override { gone_->push_back(Name()); }

private:
    std::vector<std::string> *gone_;
};

class Tracked : public fwPKNamedObj {
public:
    Tracked(const char *name, std::vector<std::string> *gone) : fwPKNamedObj(new TrackedImp(name, gone)) {}
};

// Lists names in iteration order; the root CA iterator walks any fwPKObjects, so entries are cast
// back to named objects.
std::vector<std::string> names(const fwPKObjects &list)
{
    std::vector<std::string> out;
    for (fwRootCA_iterator_imp it(&list); it.Curr(); it.Next())
        out.push_back(static_cast<fwPKNamedObj *>(it.Curr())->Name());
    return out;
}

// Delete moves the last entry into the freed slot: deleting a from a, b, c leaves c, b, with slot
// 2 empty.
TEST(HolderPKObjects, DeleteFillsTheHoleWithTheLastEntryAndDropsItsReference)
{
    std::vector<std::string> gone;
    std::vector<Tracked *> objs = {new Tracked("a", &gone), new Tracked("b", &gone), new Tracked("c", &gone)};
    {
        fwPKObjects list;
        for (Tracked *obj : objs)
            EXPECT_EQ(list.Add(obj), 0);
        EXPECT_EQ(list.Delete(objs[0]), 0);
        EXPECT_EQ(names(list), (std::vector<std::string>{"c", "b"}));
        EXPECT_EQ(list.Get(2), nullptr);
        // The list held its own reference: the caller's keeps "a" alive.
        EXPECT_TRUE(gone.empty());
        fwFreePKobj(objs[0]);
        EXPECT_EQ(gone, std::vector<std::string>{"a"});

        // Deleting the last occupied entry moves nothing.
        EXPECT_EQ(list.Delete(objs[1]), 0);
        EXPECT_EQ(names(list), std::vector<std::string>{"c"});

        EXPECT_EQ(list.Delete(objs[1]), -1) << "not stored any more";
        EXPECT_EQ(list.Delete(nullptr), -1);
        EXPECT_EQ(list.Add(nullptr), -1);
        fwFreePKobj(objs[1]);
        fwFreePKobj(objs[2]);
        EXPECT_EQ(gone, (std::vector<std::string>{"a", "b"})) << "c is still in the list";
    }
    // Destroying the list drops its reference to c, the last one left.
    EXPECT_EQ(gone, (std::vector<std::string>{"a", "b", "c"}));
}

// Each creator reference is dropped right after Add, so the list holds the only one, and Delete
// destroys "2" at once. Six objects need ten slots. The seventh object takes the slot left empty
// by the move, so Size stays 10.
TEST(HolderPKObjects, GrowsByFiveSlotsAndReusesFreedOnes)
{
    std::vector<std::string> gone;
    fwPKObjects list;
    std::vector<Tracked *> objs;
    for (const char *name : {"1", "2", "3", "4", "5", "6"}) {
        objs.push_back(new Tracked(name, &gone));
        list.Add(objs.back());
        fwFreePKobj(objs.back());
    }
    EXPECT_EQ(list.Size(), 10);
    EXPECT_EQ(list.Delete(objs[1]), 0);
    EXPECT_EQ(gone, std::vector<std::string>{"2"});
    Tracked *seventh = new Tracked("7", &gone);
    list.Add(seventh);
    fwFreePKobj(seventh);
    EXPECT_EQ(list.Size(), 10);
    EXPECT_EQ(names(list), (std::vector<std::string>{"1", "6", "3", "4", "5", "7"}));

    // IsInRange covers every slot below Size(), 0 to 9 here, whether occupied or not, and Get
    // outside that range gives null.
    EXPECT_FALSE(list.IsInRange(-1));
    EXPECT_TRUE(list.IsInRange(9));
    EXPECT_FALSE(list.IsInRange(10));
    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_EQ(list.Get(10), nullptr);
}

// An empty list's iterator starts at null, and Next past the end keeps it null.
TEST(HolderPKObjects, IteratorOverAnEmptyListEndsAtOnce)
{
    fwPKObjects list;
    fwRootCA_iterator it(&list);
    EXPECT_EQ(it.Curr(), nullptr);
    it.Next();
    EXPECT_EQ(it.Curr(), nullptr);
}

// An id is kept only for a non-null pointer with a positive length. An object without an id
// matches a null id whatever length is passed.
TEST(HolderNamedObject, IdIsCopiedOnlyWhenThereIsOne)
{
    const unsigned char id[] = {1, 2, 3};
    struct Case {
        const unsigned char *id;
        int len;
        int expect_len;
    } cases[] = {{id, 3, 3}, {id, 0, 0}, {id, -1, 0}, {nullptr, 3, 0}};
    for (const Case &c : cases) {
        auto *obj = new fwPKNamedObj("n", 7, c.id, c.len);
        EXPECT_EQ(obj->IdLen(), c.expect_len) << c.len;
        EXPECT_EQ(obj->Id() != nullptr, c.expect_len > 0) << c.len;
        EXPECT_EQ(obj->Purpose(), 7);
        EXPECT_EQ(fwPKNamedObj__id_matches(obj, nullptr, 5), c.expect_len == 0);
        fwFreePKobj(obj);
    }
}

} // namespace
