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
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/debug/debug.h"
#include "runtime/loop/events.h"
#include "support/fuzz_quiet.h"
#include "trust/crlcache/fwCRLCache.h"
#include "trust/prefetch/fwPrefetchCRL.h"
#include "trust/prefetch/internal/prefetch_int.h"
#include "trust/revoke/fwFetchCRL.h"
#include "trust/validate/validate_clock.h"

namespace {

// A self-signed root (EC P-256, "O=Example, CN=Fuzz Root"): the certificate
// whose CRL is searched and its own issuer. The corpus holds CRLs it signed.
const unsigned char kRoot[] = {
    0x30, 0x82, 0x01, 0x8c, 0x30, 0x82, 0x01, 0x33, 0xa0, 0x03, 0x02, 0x01, 0x02, 0x02, 0x14, 0x2b, 0x7e,
    0xe8, 0x84, 0x96, 0x64, 0x58, 0x53, 0x75, 0x11, 0xa5, 0xc7, 0x75, 0x4e, 0x3d, 0x72, 0xf5, 0x3b, 0x68,
    0x72, 0x30, 0x0a, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x04, 0x03, 0x02, 0x30, 0x26, 0x31, 0x10,
    0x30, 0x0e, 0x06, 0x03, 0x55, 0x04, 0x0a, 0x0c, 0x07, 0x45, 0x78, 0x61, 0x6d, 0x70, 0x6c, 0x65, 0x31,
    0x12, 0x30, 0x10, 0x06, 0x03, 0x55, 0x04, 0x03, 0x0c, 0x09, 0x46, 0x75, 0x7a, 0x7a, 0x20, 0x52, 0x6f,
    0x6f, 0x74, 0x30, 0x1e, 0x17, 0x0d, 0x32, 0x36, 0x31, 0x32, 0x31, 0x33, 0x31, 0x32, 0x34, 0x32, 0x31,
    0x31, 0x5a, 0x17, 0x0d, 0x33, 0x36, 0x31, 0x32, 0x31, 0x30, 0x31, 0x32, 0x34, 0x32, 0x31, 0x31, 0x5a,
    0x30, 0x26, 0x31, 0x10, 0x30, 0x0e, 0x06, 0x03, 0x55, 0x04, 0x0a, 0x0c, 0x07, 0x45, 0x78, 0x61, 0x6d,
    0x70, 0x6c, 0x65, 0x31, 0x12, 0x30, 0x10, 0x06, 0x03, 0x55, 0x04, 0x03, 0x0c, 0x09, 0x46, 0x75, 0x7a,
    0x7a, 0x20, 0x52, 0x6f, 0x6f, 0x74, 0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d,
    0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04, 0x32,
    0xeb, 0x1e, 0x46, 0xc6, 0xc8, 0x4f, 0xa1, 0xa4, 0x31, 0xbc, 0x9f, 0x11, 0xe0, 0x83, 0x54, 0x4e, 0x9e,
    0x11, 0x34, 0x5b, 0x2b, 0x05, 0x3b, 0xfc, 0xa9, 0x07, 0xd9, 0xad, 0x87, 0x36, 0x6d, 0x28, 0x70, 0xa6,
    0x3f, 0xf7, 0xa7, 0x7b, 0xd8, 0xe3, 0x12, 0x8e, 0xd7, 0xdb, 0xe2, 0xf8, 0xe8, 0x6e, 0x42, 0x72, 0xd0,
    0xe5, 0xc7, 0xc9, 0xf2, 0x5b, 0xf2, 0x21, 0x85, 0xb9, 0xf4, 0xcd, 0x39, 0xa3, 0x3f, 0x30, 0x3d, 0x30,
    0x0b, 0x06, 0x03, 0x55, 0x1d, 0x0f, 0x04, 0x04, 0x03, 0x02, 0x01, 0x06, 0x30, 0x0f, 0x06, 0x03, 0x55,
    0x1d, 0x13, 0x01, 0x01, 0xff, 0x04, 0x05, 0x30, 0x03, 0x01, 0x01, 0xff, 0x30, 0x1d, 0x06, 0x03, 0x55,
    0x1d, 0x0e, 0x04, 0x16, 0x04, 0x14, 0x2e, 0xcd, 0x1b, 0x99, 0x6d, 0x9a, 0x79, 0x59, 0x33, 0x30, 0x44,
    0xe2, 0xe6, 0x75, 0xc9, 0x6a, 0x45, 0x46, 0xe2, 0xec, 0x30, 0x0a, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce,
    0x3d, 0x04, 0x03, 0x02, 0x03, 0x47, 0x00, 0x30, 0x44, 0x02, 0x20, 0x1c, 0xa6, 0xfd, 0x23, 0x4b, 0x1b,
    0x62, 0xba, 0xb4, 0x16, 0x4b, 0x74, 0x95, 0x79, 0x14, 0xa5, 0xab, 0x1d, 0xfc, 0x48, 0xcb, 0x75, 0xda,
    0x71, 0xd6, 0x2c, 0x3a, 0xb6, 0x9a, 0x50, 0x8d, 0x0e, 0x02, 0x20, 0x3c, 0x8a, 0xb5, 0x71, 0xf4, 0x63,
    0x45, 0x62, 0xe7, 0xb8, 0x1a, 0x2d, 0x6c, 0x98, 0x5c, 0x16, 0x20, 0x91, 0xb2, 0x22, 0xd5, 0x1f, 0xfd,
    0x1b, 0x36, 0x61, 0x08, 0x64, 0xb6, 0xe6, 0x88, 0xf2

};

constexpr long kNow = 1893456000; // 1 January 2030

constexpr int kMaxRequests = 3;

struct Run;

struct Caller {
    Run *run;
    int callbacks = 0;
};

struct Run {
    std::vector<fwCRL_asearch *> searches;
    std::vector<bool> finished;
    Caller callers[kMaxRequests];
};

fwFetcher_stat keep(void *opaque, const fwGeneralName *, int, fwFetchCRL_cb_t, fwCRL_asearch *search)
{
    auto *run = static_cast<Run *>(opaque);
    run->searches.push_back(search);
    run->finished.push_back(false);
    return fwFetcher_STARTED;
}

void done(int, fwCRL *, long, void *opaque)
{
    ++static_cast<Caller *>(opaque)->callbacks;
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

void deliver(Run &run, size_t which, fwCRLs *list, bool last)
{
    if (which >= run.searches.size() || run.finished[which])
        return;
    bool more = fwFetchCRL_cb(list, run.searches[which], last);
    if (last && more)
        abort();
    run.finished[which] = !more;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    fw_set_dbgerrorfunc(quiet, nullptr);
    fwValidate_SetTimeSource([] { return kNow; });
    // Prefetch calls are scheduled on the default loop.
    if (g_env == nullptr)
        g_env = fwd_env_init();
    auto *root_cert = new fwCert(kRoot, sizeof kRoot);
    auto *root = new fwRootCA("O=Example,CN=Fuzz Root", root_cert, 1, 1, 255, nullptr, 0, nullptr,
                              data[0] & 1 ? 1800 : 0);
    fwGeneralNames points;
    for (const char *uri : {"http://crl.example.test/a.crl", "http://crl.example.test/b.crl"}) {
        fwGeneralName name(fwGN_URI, uri, static_cast<int>(strlen(uri)));
        points.Add(&name);
    }
    root->SetForcedCrlDp(&points);

    Run run;
    int requests = 1 + ((data[0] >> 1) & 3) % kMaxRequests;
    fwCRLCache_add_fetcher(keep, &run, 1);
    for (int r = 0; r < requests; ++r) {
        run.callers[r].run = &run;
        fwCRL *found = nullptr;
        int reason = 0;
        int rc = fwFetchCRL_e_With_Reason(nullptr, &found, nullptr, root_cert, 1, root_cert, root, nullptr,
                                          done, &run.callers[r], &reason);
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
            check_prefetch_list();
            continue;
        }
        size_t which = ((static_cast<size_t>(op >> 4) & 7) * 2 + ((op >> 2) & 1)) % run.searches.size();
        bool last = (op >> 3) & 1;
        switch (op & 3) {
        case 0: {
            if (at + 2 > size)
                break;
            size_t len = std::min<size_t>(size - at - 2, static_cast<size_t>(data[at]) << 8 | data[at + 1]);
            list->Add(new fwCRL(data + at + 2, static_cast<unsigned>(len)));
            at += 2 + len;
            break;
        }
        case 1:
            deliver(run, which, list, last);
            delete list;
            list = new fwCRLs(4);
            break;
        case 2:
            deliver(run, which, nullptr, last);
            break;
        default: {
            fwCRLs empty(1);
            deliver(run, which, &empty, last);
        }
        }
        check_prefetch_list();
    }
    delete list;
    // Fetchers that stop calling end with a last call of nothing; searches
    // the prefetch calls start are among them.
    for (size_t i = 0; i < run.searches.size(); ++i)
        deliver(run, i, nullptr, true);
    for (int r = 0; r < requests; ++r) {
        if (run.callers[r].callbacks != 1)
            abort();
    }
    check_prefetch_list();
    fwPrefetch__destroy_list();
    if (!prefetch_calls().empty())
        abort();

    fwCRLCache_free_fetchers();
    fwCRLCache_Flush();
    fwFreePKobj(root);
    fwFreePKobj(root_cert);
    fwValidate_SetTimeSource(nullptr);
    return 0;
}
