// Drives the completion of CRL searches with arbitrary CRL lists in any
// order. A request over two distribution points (so the hook joining them
// runs too) is started with a fetcher that keeps its searches; the input
// then adds CRLs to a list and hands lists, empty lists or no list to either
// search, last call or not. Whatever the order, the caller's callback runs
// exactly once and a search is never used after it reported itself
// finished.
//
// Input: records of an operation byte, then for "add" a two-byte length and
// that many bytes of CRL. The first byte picks the root CA's CRL time-out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/debug/debug.h"
#include "support/fuzz_quiet.h"
#include "trust/crlcache/fwCRLCache.h"
#include "trust/revoke/fuzz/fuzz_root_cert.h"
#include "trust/revoke/fwFetchCRL.h"
#include "trust/validate/validate_clock.h"

namespace {

constexpr long kNow = 1893456000; // 1 January 2030

struct Run {
    std::vector<fwCRL_asearch *> searches;
    std::vector<bool> finished;
    int callbacks = 0;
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
    ++static_cast<Run *>(opaque)->callbacks;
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
    fwCRLCache_add_fetcher(keep, &run, 1);
    fwCRL *found = nullptr;
    int reason = 0;
    int rc = fwFetchCRL_e_With_Reason(nullptr, &found, nullptr, root_cert, 1, root_cert, root, nullptr, done,
                                      &run, &reason);
    if (rc != 3 || run.searches.size() != 2)
        abort();

    auto *list = new fwCRLs(4);
    size_t at = 1;
    while (at < size) {
        uint8_t op = data[at++];
        size_t which = (op >> 2) & 1;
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
    }
    delete list;
    // Fetchers that stop calling end with a last call of nothing.
    for (size_t i = 0; i < run.searches.size(); ++i)
        deliver(run, i, nullptr, true);
    if (run.callbacks != 1)
        abort();

    fwCRLCache_free_fetchers();
    fwCRLCache_Flush();
    fwFreePKobj(root);
    fwFreePKobj(root_cert);
    fwValidate_SetTimeSource(nullptr);
    return 0;
}
