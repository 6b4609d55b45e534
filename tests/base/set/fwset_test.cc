/*
 * Tests of fwset's hold counting, attribute lookup and changes, its iterators, copying, size
 * accounting, and use from several threads. A new set starts with no holds; each link into a
 * parent or each fwset_save adds one, and fwset_destroy drops one and returns how many are left.
 * attr_names joins a set's attribute names into one string, so expected orders can be compared
 * directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "base/set/set_test_support.h"
#include "base/set/sio.h"

namespace {

// The names of a set's attributes, joined by blanks.
std::string attr_names(fwset *s)
{
    std::string out;
    // Index 0 gets no leading blank, so two attributes a and b give "a b".
    for (int i = 0; i < s->getnattr(); ++i)
        out += std::string(i ? " " : "") + s->getattrname(i);
    return out;
}

} // namespace

TEST(Fwset, ANewSetBelongsToItsCreatorUntilLinked)
{
    fwset *parent = fwobj_new("parent");
    fwset *child = fwobj_new("child");
    // A fresh set has no holds; appending it gives the parent the only one, so the parent frees
    // it.
    EXPECT_EQ(child->getcount(), 0);
    parent->append(FwAtom("c"), child);
    EXPECT_EQ(child->getcount(), 1);

    // fwset_save adds a hold of the creator's, so kept survives its parent's destruction with one
    // hold left.
    fwset *kept = fwset_save(fwobj_new("kept"));
    parent->append(FwAtom("k"), kept);
    EXPECT_EQ(kept->getcount(), 2);
    EXPECT_EQ(fwset_destroy(parent), 0); // frees child with it
    EXPECT_EQ(kept->getcount(), 1);      // outlives the parent
    EXPECT_EQ(fwset_destroy(kept), 0);
}

TEST(Fwset, DestroyReportsRemainingHoldersAndIgnoresMarkers)
{
    // Two saves give two holds; destroying once returns the one that remains.
    fwset *s = fwset_save(fwset_save(fwobj_new("s")));
    EXPECT_EQ(fwset_destroy(s), 1);
    EXPECT_EQ(fwset_destroy(nullptr), 0);
    // Null and the marker value 9 are ignored and report 0.
    EXPECT_EQ(fwset_destroy(reinterpret_cast<fwset *>(9)), 0);
    EXPECT_EQ(fwset_destroy(s), 0);
}

TEST(Fwset, LookupsAndChangesUseTheFirstAttributeOfAName)
{
    // Two attributes named a: the first has no value, the second holds 2.
    fwattribute *attrs[] = {new fwattribute{FwAtom("a"), nullptr}, new fwattribute{FwAtom("a"), leaf("2")}};
    fwset *s = new fwset(FwAtom("s"), attrs, 2);
    EXPECT_EQ(s->getnattr(), 2);
    EXPECT_EQ(s->get(FwAtom("a")), nullptr); // first "a" has no value

    static fwset *fallback;
    fallback = leaf("fallback");
    // When get finds no value, the global failure callback supplies one; the old callback is put
    // back so later lookups are unaffected.
    fwset_getfail_cb old = SetGlobalGetFailureCB([](const char *, fwset *) { return fallback; });
    EXPECT_EQ(s->get(FwAtom("a")), fallback);
    SetGlobalGetFailureCB(old);

    // set replaces the first a's value and returns 1, while an unknown name such as b returns 0
    // and is appended, as attr_names shows below.
    EXPECT_EQ(s->set(FwAtom("a"), leaf("1")), 1);
    EXPECT_STREQ(s->get(0)->getname(), "1");
    EXPECT_STREQ(s->get(1)->getname(), "2");
    EXPECT_EQ(s->set(FwAtom("b"), leaf("3")), 0);
    EXPECT_EQ(s->remove(FwAtom("a")), 0);
    EXPECT_EQ(attr_names(s), "a b");
    EXPECT_STREQ(s->get(0)->getname(), "2");
    // Removing a name that is absent returns -1.
    EXPECT_EQ(s->remove(FwAtom("zz")), -1);
    fwset_destroy(s);
    fwset_destroy(fallback);
}

TEST(Fwset, RemoveByIndexPastTheEndChangesNothing)
{
    fwset *s = fwobj_new("s");
    // Before any attribute is added the set has no list, so removal fails.
    EXPECT_EQ(s->remove(0), -1); // no list yet
    s->append(FwAtom("x"), leaf("1"));
    // An index past the end returns 0 but removes nothing.
    EXPECT_EQ(s->remove(5), 0);
    EXPECT_EQ(s->getnattr(), 1);
    EXPECT_EQ(s->remove(0), 0);
    ASSERT_NE(s->getattrlist(), nullptr);
    // Removing the only attribute keeps the list but clears both head and tail.
    EXPECT_EQ(s->getattrlist()->head, nullptr);
    EXPECT_EQ(s->getattrlist()->tail, nullptr);
    s->append(FwAtom("y"), leaf("2")); // the emptied list still appends
    EXPECT_EQ(attr_names(s), "y");
    fwset_destroy(s);
}

TEST(FwsetIterator, FiltersByNameAndByValueAttribute)
{
    fwset *s = fwobj_new("s");
    fwset *with_x = fwobj_new("v1");
    with_x->append(FwAtom("x"), leaf("1"));
    s->append(FwAtom("a"), with_x);
    s->append(FwAtom("b"), leaf("v2"));
    s->append(FwAtom("a"), leaf("v3"));

    fwset_iterator by_name(s, FwAtom("a"));
    EXPECT_STREQ(by_name.next()->getname(), "v1");
    EXPECT_STREQ(by_name.next()->getname(), "v3");
    EXPECT_EQ(by_name.next(), nullptr);

    // NULL_ATOM as the name matches every name, and the third argument keeps only values that have
    // an attribute x.
    fwset_iterator by_value(s, FwAtom::NULL_ATOM, FwAtom("x"));
    EXPECT_EQ(by_value.next(), with_x);
    EXPECT_EQ(by_value.next(), nullptr);
    fwset_destroy(s);
}

TEST(FwsetIterator, DeletingTheLastAttributeMovesTheTailAndRefusesInsertAfter)
{
    fwset *s = fwobj_new("s");
    s->append(FwAtom("a"), leaf("1"));
    s->append(FwAtom("b"), leaf("2"));
    fwset_modifying_iterator it(s);
    it.next();
    it.next();
    // Deleting the last attribute returns null, since nothing follows, and moves the tail back to
    // a.
    EXPECT_EQ(it.delcur(), nullptr);
    EXPECT_EQ(s->getattrlist()->tail, s->getattrlist()->head);
    fwset *refused = leaf("3");
    // With no current attribute after the delete, insert_after fails and the value stays with the
    // caller, which frees it.
    EXPECT_EQ(it.insert_after(FwAtom("c"), refused), -1);
    fwset_destroy(refused);
    // insert_before still works here, and at the end of the list it becomes the new tail.
    EXPECT_EQ(it.insert_before(FwAtom("c"), leaf("3")), 0);
    EXPECT_EQ(attr_names(s), "a c");
    EXPECT_EQ(s->getattrlist()->tail->name, FwAtom("c"));
    fwset_destroy(s);
}

TEST(FwsetIterator, InsertAfterIsVisitedNextAndReplaceRenames)
{
    fwset *s = fwobj_new("s");
    s->append(FwAtom("a"), leaf("1"));
    s->append(FwAtom("b"), leaf("2"));
    fwset_modifying_iterator it(s);
    it.next();
    ASSERT_EQ(it.insert_after(FwAtom("n"), leaf("new")), 0);
    // The attribute just inserted is the next one visited.
    EXPECT_STREQ(it.next()->getname(), "new");
    // replace changes both the name and the value of the current attribute.
    EXPECT_EQ(it.replace(FwAtom("m"), leaf("rep")), 0);
    EXPECT_STREQ(it.next()->getname(), "2");
    EXPECT_EQ(attr_names(s), "a m b");
    EXPECT_EQ(s->getnattr(), 3);

    fwset *empty = fwobj_new("e");
    fwset_modifying_iterator first(empty);
    // On an empty set insert_before adds at the front each time, so y ends up before z.
    EXPECT_EQ(first.insert_before(FwAtom("z"), leaf("z")), 0);
    EXPECT_EQ(first.insert_before(FwAtom("y"), leaf("y")), 0);
    EXPECT_EQ(attr_names(empty), "y z");
    fwset_destroy(empty);
    fwset_destroy(s);
}

TEST(Fwsetcopy, ScopedCopySharesWhatTheSourceShares)
{
    fwset *shared = fwobj_new("sub");
    shared->append(FwAtom("x"), leaf("1"));
    fwset *src = fwobj_new("top");
    src->append(FwAtom("p"), shared);
    src->append(FwAtom("q"), shared);

    // The last argument copies with scopes: a set referenced twice in the source is copied once
    // and referenced twice in the copy.
    fwset *scoped = fwsetcopy(src, -1, FwAtom::NULL_ATOM, 1);
    EXPECT_EQ(scoped->get(0), scoped->get(1));
    EXPECT_NE(scoped->get(0), shared);
    // Without it, the two references become separate copies with equal content.
    fwset *plain = fwsetcopy(src, -1);
    EXPECT_NE(plain->get(0), plain->get(1));
    EXPECT_STREQ(plain->get(1)->get(FwAtom("x"))->getname(), "1");

    // Depth 0 copies only the top set and links the original members, so shared's count of 4 is
    // two links from src plus two from shallow.
    fwset *shallow = fwsetcopy(src, 0);
    EXPECT_STREQ(shallow->getname(), "top");
    EXPECT_EQ(shallow->get(0), shared);
    EXPECT_EQ(shared->getcount(), 4);

    // A name argument renames the copy.
    fwset *renamed = fwsetcopy(src, 0, FwAtom("other"));
    EXPECT_STREQ(renamed->getname(), "other");
    for (fwset *s : {scoped, plain, shallow, renamed, src})
        fwset_destroy(s);
}

TEST(Fwsetsize, CountsTwelvePerRecordAndSharedSetsPerReference)
{
    fwset *s = fwobj_new("s");
    EXPECT_EQ(fwsetsize(nullptr), 0);
    // A set with no attributes counts 12.
    EXPECT_EQ(fwsetsize(s), 12);
    fwset *v = leaf("v");
    s->append(FwAtom("a"), v);
    s->append(FwAtom("b"), v);
    EXPECT_EQ(fwsetsize(s), 12 + 12 + 12 * 2 + 24);
    fwset_destroy(s);
}

// Threads that build, write and read sets of the same names share atoms;
// their counts stay exact under the atom and set locks.
TEST(Fwset, ThreadsShareAtomsSafely)
{
    // The total is compared after every thread has joined, so an atom that was not released shows
    // up as a difference.
    int before = FwAtom_GetTotal();
    auto work = [] {
        for (int i = 0; i < 300; ++i) {
            fwset *s = fwobj_new("shared-name");
            fwobj_put(s, "key", "shared-value");
            fwobj_putint(s, "n", i % 7);
            // Each pass writes the set and reads it back, so all four threads touch the same atoms
            // at once.
            fwset *back = sio_sread(sio_swrite(nullptr, 0, s));
            EXPECT_TRUE(fwobj_isequal(s, back));
            fwset_destroy(back);
            fwset_destroy(s);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(work);
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(FwAtom_GetTotal(), before);
}
