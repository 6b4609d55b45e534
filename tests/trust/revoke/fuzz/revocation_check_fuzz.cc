// Drives a pending revocation check of a three-certificate chain through a
// fetcher that keeps its searches (two distribution points per level, so
// four searches): the input answers them in any order with CRL lists,
// empty lists or nothing, last call or not, and lets the check's 1 ms
// time-out fire between answers. Whatever the order, a check that answered
// -1 ends in exactly one callback (CRL mode 2 adds the -9866 before it), a
// check that answered at once in none, and the asynchronous entry always
// in one.
//
// Input: a flags byte (CRL time-out, entry, CRL mode, time-out), then
// records of an operation byte and, for "add", a two-byte length and that
// many bytes of CRL.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/debug/debug.h"
#include "support/fuzz_quiet.h"
#include "support/loop_turn.h"
#include "trust/crlcache/fwCRLCache.h"
#include "trust/revoke/fuzz/fuzz_root_cert.h"
#include "trust/revoke/fwFetchCRL.h"
#include "trust/revoke/revocation_check.h"
#include "trust/validate/validate_clock.h"

namespace {

constexpr long kNow = 1893456000; // 1 January 2030

struct Run {
    std::vector<fwCRL_asearch *> searches;
    std::vector<bool> finished;
    int answers = 0;   // final answers
    int immediate = 0; // -9866
};

fwFetcher_stat keep(void *opaque, const fwGeneralName *, int, fwFetchCRL_cb_t, fwCRL_asearch *search)
{
    auto *run = static_cast<Run *>(opaque);
    run->searches.push_back(search);
    run->finished.push_back(false);
    return fwFetcher_STARTED;
}

void answered(fwValidationRC rc, const char *, int, long, void *opaque)
{
    auto *run = static_cast<Run *>(opaque);
    if (rc == fwVALIDATE_CRL_IMMEDIATE) {
        if (run->answers > 0)
            abort();
        ++run->immediate;
    } else {
        ++run->answers;
    }
}

void deliver(Run &run, size_t which, fwCRLs *list, bool last)
{
    if (run.searches.empty())
        return;
    which %= run.searches.size();
    if (run.finished[which])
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
    if (g_env == nullptr)
        g_env = fwd_env_init();
    fwValidate_SetTimeSource([] { return kNow; });
    const uint8_t flags = data[0];
    auto *root_cert = new fwCert(kRoot, sizeof kRoot);
    auto *root = new fwRootCA("O=Example,CN=Fuzz Root", root_cert, 1, 1, 255, nullptr, 0, nullptr,
                              flags & 1 ? 1800 : 0);
    fwGeneralNames points;
    for (const char *uri : {"http://crl.example.test/a.crl", "http://crl.example.test/b.crl"}) {
        fwGeneralName name(fwGN_URI, uri, static_cast<int>(strlen(uri)));
        points.Add(&name);
    }
    root->SetForcedCrlDp(&points);
    fwCerts chain(3);
    for (int i = 0; i < 3; ++i) {
        fwSaveSigned(root_cert);
        chain.Add(root_cert);
    }
    ValidateParams params;
    if (flags & 4)
        params.Set_crl_validation(2);
    const bool async_entry = flags & 2;
    const int timeout_ms = flags & 8 ? 1 : 0;

    Run run;
    fwCRLCache_add_fetcher(keep, &run, 1);
    int rc = async_entry
                 ? fwValidateRevocationA_e(nullptr, root, &chain, 1, &params, answered, &run, timeout_ms)
                 : fwValidateRevocation_e(nullptr, root, &chain, 1, nullptr, nullptr, &params, answered, &run,
                                          timeout_ms);
    if (run.answers != 0 || run.immediate != 0)
        abort();

    auto *list = new fwCRLs(4);
    size_t at = 1;
    while (at < size) {
        uint8_t op = data[at++];
        size_t which = (op >> 3) & 3;
        bool last = (op >> 5) & 1;
        switch (op & 7) {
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
        case 3: {
            fwCRLs empty(1);
            deliver(run, which, &empty, last);
            break;
        }
        case 4:
            // Long enough for a 1 ms time-out to be due.
            usleep(1500);
            turn_loop_briefly(g_env);
            break;
        default:
            turn_loop_briefly(g_env);
        }
    }
    delete list;
    // Fetchers that stop calling end with a last call of nothing.
    for (size_t i = 0; i < run.searches.size(); ++i)
        deliver(run, i, nullptr, true);
    for (int i = 0; i < 3; ++i)
        turn_loop_briefly(g_env);

    bool pending = async_entry || rc == fwVALIDATE_ASYNC;
    if (run.answers != (pending ? 1 : 0))
        abort();
    if (run.immediate > 1 || (run.immediate == 1 && !(flags & 4)))
        abort();

    fwCRLCache_free_fetchers();
    fwCRLCache_Flush();
    fwFreePKobj(root);
    fwFreePKobj(root_cert);
    fwValidate_SetTimeSource(nullptr);
    return 0;
}
