// Self-tests of the prefetch list: compaction of a local list of integers
// under clean masks, and one append and two compactions of the calling
// thread's prefetch list. Their lines go under the "CRLCache" topic.
#include <algorithm>

#include "trust/crlcache/internal/crl_cache_int.h"
#include "trust/prefetch/fwPrefetchCRL.h"
#include "trust/prefetch/internal/prefetch_int.h"
#include "trust/revoke/fwFetchCRL.h"

#define LIST_TEST_LINE(...) CRLCACHE_TOPIC(1, __VA_ARGS__)

namespace {

constexpr char kTitle[] = "CRL_List_TEST";

struct ListCase {
    int n;
    unsigned mask;
    int expected;
};

// Each case makes n elements, cleans those whose bit is set in mask (bit i is the i-th element)
// and expects n minus the set bits to remain: 513 sets bits 0 and 9, so 10 leaves 8; 807 sets bits
// 0, 1, 2, 5, 8 and 9, so 10 leaves 4.
constexpr ListCase kListCases[] = {
    {10, 0, 10},  {10, 1, 9},   {10, 512, 9}, {10, 513, 8}, {10, 7, 7},
    {10, 134, 7}, {10, 134, 7}, {10, 645, 6}, {10, 807, 4},
};

} // namespace

int schedList_TestList(int n, unsigned clean_mask, int expected)
{
    static const char fn[] = "schedList_TestList";
    CRLCache_List list;
    // At most ten elements are made, so only bits 0 to 9 of the mask can matter.
    int size = std::min(n, 10);
    for (int i = 0; i < size; ++i)
        list.Append(new TestElm(i));
    LIST_TEST_LINE("%s %s: start: %d CRLs", kTitle, fn, list.Count());
    int i = 0;
    for (elm *e = list.First(); e != nullptr; e = list.Next(), ++i) {
        if ((clean_mask >> i) & 1u)
            e->Clean();
    }
    // Validate compacts the list, and the count must then equal the case's expected survivors.
    list.Validate();
    LIST_TEST_LINE("%s %s: validate: %d CRLs", kTitle, fn, list.Count());
    if (list.Count() != expected) {
        LIST_TEST_LINE("%s %s: validate: ERROR: should be %d", kTitle, fn, expected);
        return 1;
    }
    // A second pass must remove nothing more: compacting an already compacted list keeps its
    // count.
    list.Validate();
    LIST_TEST_LINE("%s %s: revalidate: %d CRLs", kTitle, fn, list.Count());
    if (list.Count() != expected) {
        LIST_TEST_LINE("%s %s: revalidate: ERROR: should be %d", kTitle, fn, expected);
        return 1;
    }
    return 0;
}

int schedList_Test2()
{
    static const char fn[] = "schedList_Test2";
    int total = static_cast<int>(std::size(kListCases));
    int failed = 0;
    // Every case runs even after a failure; failed counts the cases that returned 1.
    for (int i = 0; i < total; ++i) {
        LIST_TEST_LINE("%s %s: test %d", kTitle, fn, i + 1);
        const ListCase &c = kListCases[i];
        failed += schedList_TestList(c.n, c.mask, c.expected);
    }
    if (failed == 0) {
        LIST_TEST_LINE("%s %s: all %d tests SUCCEEDED", kTitle, fn, total);
        return 0;
    }
    LIST_TEST_LINE("%s %s: %d of %d tests FAILED", kTitle, fn, failed, total);
    return 1;
}

// Works on the calling thread's real prefetch list; a list that is empty or cannot be made passes
// without testing anything.
int schedList_Test1()
{
    static const char fn[] = "schedList_Test1";
    CRLCache_List *list = fwPrefetch__list();
    elm *first = list != nullptr ? list->Head() : nullptr;
    auto *search = first != nullptr ? static_cast<fwCRL_asearch *>(first->Data()) : nullptr;
    if (search == nullptr) {
        LIST_TEST_LINE("%s %s: empty SchedList\n", kTitle, fn);
        return 0;
    }
    int before = list->Count();
    LIST_TEST_LINE("%s %s: before ADD: %d CRLs", kTitle, fn, before);
    // The copy would share the original's opaque (its copy, still in use):
    // cleaning must destroy only the copy itself.
    auto *copy = new fwCRL_asearch(*search);
    copy->opaque = nullptr;
    // Cleaning the copy before appending it means the next Validate should drop exactly that
    // element, taking the count back to before.
    auto *added = new op_elm(copy);
    added->Clean();
    list->Append(added);
    int failed = 0;
    LIST_TEST_LINE("%s %s: after ADD: %d (should be %d) CRLs", kTitle, fn, list->Count(), before + 1);
    // Each check adds 1 on a count mismatch, so any one of the three makes the result 1.
    failed += list->Count() != before + 1;
    list->Validate();
    LIST_TEST_LINE("%s %s: after VALIDATE: %d (should be %d) CRLs", kTitle, fn, list->Count(), before);
    failed += list->Count() != before;
    list->Validate();
    LIST_TEST_LINE("%s %s: after reVALIDATE: %d (should be %d) CRLs\n", kTitle, fn, list->Count(), before);
    failed += list->Count() != before;
    return failed != 0 ? 1 : 0;
}

int schedList_Test()
{
    // Both tests always run; either one failing makes the result 1.
    int first = schedList_Test1();
    int second = schedList_Test2();
    return first != 0 || second != 0 ? 1 : 0;
}
