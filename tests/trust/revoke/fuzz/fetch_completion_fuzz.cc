// Drives the completion of CRL searches with arbitrary CRL lists in any
// order. One to three requests over two distribution points each (so the
// hooks joining them run too) are started with a fetcher that keeps its
// searches; the input then adds CRLs to a list, hands lists, empty lists or
// no list to any search, last call or not, and runs the prefetch calls that
// fetched CRLs left on the loop (which start searches of their own).
// Whatever the order, each caller's callback runs exactly once, a search is
// never used after it reported itself finished, and the prefetch list stays
// consistent: each listed search has its one scheduled call, and no
// distribution point is listed twice.
//
// Input: the first byte picks the root CA's CRL time-out (bit 0) and the
// number of requests (bits 1-2). Then records of an operation byte: bit 7
// runs the scheduled prefetch calls (bit 0: after emptying the CRL cache);
// otherwise bits 0-1 pick the operation, bit 2 and bits 4-6 the search,
// bit 3 the last call; "add" is followed by a two-byte length and that many
// bytes of CRL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "runtime/loop/events.h"
#include "support/fuzz_default_loop.h"
#include "trust/prefetch/fwPrefetchCRL.h"
#include "trust/prefetch/internal/prefetch_int.h"
#include "trust/revoke/fuzz/fuzz_searches.h"

namespace {

constexpr int kMaxRequests = 3;

void done(int, fwCRL *, long, void *opaque)
{
    ++*static_cast<int *>(opaque);
}

// The searches waiting for their prefetch call on the default loop.
std::vector<void *> prefetch_calls()
{
    static std::vector<void *> *out;
    std::vector<void *> found;
    out = &found;
    T_iter_sched_events(g_env, [](T_sched_event *e, double) {
        if (e->function == reinterpret_cast<void (*)()>(CRL_prefetch))
            out->push_back(e->opaque);
    });
    return found;
}

// Runs every scheduled prefetch call as the loop would.
void run_prefetch_calls()
{
    for (void *search : prefetch_calls()) {
        T_event_desched_e(g_env, CRL_prefetch, search);
        CRL_prefetch(search);
    }
}

// Every listed search is a prefetch search with its copy and exactly one
// scheduled call, and no distribution point is listed twice.
void check_prefetch_list()
{
    CRLCache_List *list = fwPrefetch__list();
    std::vector<void *> calls = prefetch_calls();
    std::set<void *> scheduled(calls.begin(), calls.end());
    std::set<std::string> points;
    int n = 0;
    for (elm *e = list->Head(); e != nullptr; e = e->next, ++n) {
        auto *search = static_cast<fwCRL_asearch *>(e->Data());
        if (search == nullptr || search->prefetch != 1 || search->opaque == nullptr ||
            search->done != CRL_prefetch_return_cb || scheduled.count(search) != 1 || search->dp == nullptr)
            abort();
        fwString text = search->dp->GetStr();
        if (!points.insert(text.getstr() != nullptr ? text.getstr() : "").second)
            abort();
    }
    if (n != list->Count() || calls.size() != static_cast<size_t>(n) || scheduled.size() != calls.size())
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    // Prefetch calls are scheduled on the default loop.
    fuzz_default_loop();
    FuzzRoot fuzz(data[0] & 1 ? 1800 : 0);
    FuzzSearches run;
    int callbacks[kMaxRequests] = {};
    int requests = 1 + ((data[0] >> 1) & 3) % kMaxRequests;
    for (int r = 0; r < requests; ++r) {
        fwCRL *found = nullptr;
        int reason = 0;
        int rc = fwFetchCRL_e_With_Reason(nullptr, &found, nullptr, fuzz.cert, 1, fuzz.cert, fuzz.root,
                                          nullptr, done, &callbacks[r], &reason);
        if (rc != 3 || run.searches.size() != static_cast<size_t>(2 * (r + 1)))
            abort();
    }

    auto *list = new fwCRLs(4);
    size_t at = 1;
    while (at < size) {
        uint8_t op = data[at++];
        if (op & 0x80) {
            if (op & 1)
                fwCRLCache_Flush();
            run_prefetch_calls();
        } else {
            size_t which = (static_cast<size_t>(op >> 4) & 7) * 2 + ((op >> 2) & 1);
            at = run.operate(op & 3, which, (op >> 3) & 1, data, size, at, &list);
        }
        check_prefetch_list();
    }
    delete list;
    // Searches the prefetch calls started are among those finished here.
    run.finish_all();
    for (int r = 0; r < requests; ++r) {
        if (callbacks[r] != 1)
            abort();
    }
    check_prefetch_list();
    fwPrefetch__destroy_list();
    if (!prefetch_calls().empty())
        abort();
    return 0;
}
