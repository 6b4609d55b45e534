/*
 * Tests of interned atoms and of the scope table used while reading sets. The atom tests compare
 * FwAtom_GetTotal before and after a block to show that equal texts share one record, which goes
 * away with its last atom. The scope tests push and pop depths on an FwScope and check which keyed
 * definitions Get still finds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/set/FwAtom.h"
#include "base/set/FwScope.h"
#include "base/set/fwset.h"

TEST(FwAtom, EqualTextsShareOneRecordAndLeaveTheTableTogether)
{
    // The starting total is read first, so atoms already held elsewhere in the process do not
    // affect the check.
    int before = FwAtom_GetTotal();
    {
        FwAtom a("abc-atom-test"), b("abc-atom-test");
        EXPECT_TRUE(a == b);
        EXPECT_EQ(a.Identity(), b.Identity());
        // Two atoms of one text add a single record to the table.
        EXPECT_EQ(FwAtom_GetTotal(), before + 1);
        FwAtom c("other-atom-test");
        EXPECT_FALSE(a == c);
    }
    // Leaving the block drops a, b and c, so both records are gone again.
    EXPECT_EQ(FwAtom_GetTotal(), before);
}

TEST(FwAtom, NullAndEmptyAreDifferentAtomsReadingAsEmpty)
{
    // The cast selects the const char* constructor for a null pointer.
    FwAtom null_atom(static_cast<const char *>(nullptr)), empty("");
    EXPECT_STREQ(static_cast<char *>(null_atom), "");
    EXPECT_STREQ(static_cast<char *>(empty), "");
    EXPECT_FALSE(null_atom == empty);
    EXPECT_TRUE(null_atom.IsNull());
    EXPECT_FALSE(empty.IsNull());
    EXPECT_TRUE(null_atom == FwAtom::NULL_ATOM);
    EXPECT_TRUE(empty == FwAtom::EMPTY_STRING_ATOM);
    EXPECT_TRUE(FwAtom() == FwAtom::EMPTY_STRING_ATOM);
}

TEST(FwAtom, IdentityKeepsTheFullPointerWidth)
{
    FwAtom a("width-test");
    // Identity is the record's address: the text pointer minus the offset of text within
    // FwAtomRecord.
    EXPECT_EQ(a.Identity(),
              reinterpret_cast<uintptr_t>(static_cast<char *>(a)) - offsetof(FwAtomRecord, text));
    static_assert(sizeof(uintptr_t) == sizeof(void *));
}

// The secure mark belongs to the record: an atom interned later without the
// mark shares it, so the text is wiped whichever holder goes last.
TEST(FwAtom, SecureMarkIsSharedByEveryAtomOfTheText)
{
    int before = FwAtom_GetTotal();
    {
        FwAtom secure("secret-pass-1234", 1);
        FwAtom plain("secret-pass-1234");
        EXPECT_TRUE(plain.IsSecure());
        EXPECT_TRUE(plain == secure);
        EXPECT_FALSE(FwAtom("not-secret-atom").IsSecure());
    }
    // The record is freed once both atoms are gone, even though it was made secure.
    EXPECT_EQ(FwAtom_GetTotal(), before);
}

// The listing shows each record's address as bare hexadecimal digits.
TEST(FwAtom, DebugAtomsListsTextAddressAndCount)
{
    FwAtom a("debug-listed-atom");
    testing::internal::CaptureStderr();
    FwAtom::DebugAtoms();
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_THAT(out, testing::ContainsRegex("found atom :debug-listed-atom: at [0-9a-f]+ with refcount 1\n"));
}

TEST(FwScope, PushStopsAtDepth63)
{
    FwScope scope(nullptr);
    // Each push returns the new depth, from 1 up to 63.
    for (int i = 1; i <= 63; ++i)
        ASSERT_EQ(scope.Push(nullptr), i);
    // A 64th push is refused with -1.
    EXPECT_EQ(scope.Push(nullptr), -1);
}

TEST(FwScope, DefinitionsLiveAsLongAsTheirEnclosingSet)
{
    fwset root(FwAtom(""), nullptr, 0), a(FwAtom("a"), nullptr, 0), b(FwAtom("b"), nullptr, 0);
    FwScope scope(&root);
    scope.Add(7, &root);
    scope.Push(&a);
    scope.Add(42, &a);
    EXPECT_EQ(scope.Get(42), &a);
    EXPECT_EQ(scope.Pop(), 0);
    EXPECT_EQ(scope.Push(&b), 1);
    EXPECT_EQ(scope.Get(42), nullptr); // same depth, a newer generation
    EXPECT_EQ(scope.Get(7), &root);    // depth 0 stays visible
    scope.Pop();
    EXPECT_EQ(scope.Get(7), &root);
    // Popping below depth 0 returns -1, and does so again when repeated.
    EXPECT_EQ(scope.Pop(), -1);
    EXPECT_EQ(scope.Pop(), -1);
}

TEST(FwScope, NewerDefinitionOfTheSameKeyWins)
{
    fwset a(FwAtom("a"), nullptr, 0), b(FwAtom("b"), nullptr, 0);
    FwScope scope(nullptr);
    scope.Add(5, &a);
    scope.Add(5, &b);
    EXPECT_EQ(scope.Get(5), &b);
}
