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
//
// The loop is turned without waiting: the check's calls on it are all
// timers, so running what is due is a whole turn, and a turn that waited
// for a tick made most of an input's time. The time-out still fires only
// where the input waits for it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "support/fuzz_default_loop.h"
#include "trust/revoke/fuzz/fuzz_searches.h"
#include "trust/revoke/revocation_check.h"

namespace {

struct Answers {
    int final = 0;     // answers other than -9866
    int immediate = 0; // -9866
};

void answered(fwValidationRC rc, const char *, int, long, void *opaque)
{
    auto *answers = static_cast<Answers *>(opaque);
    if (rc == fwVALIDATE_CRL_IMMEDIATE) {
        if (answers->final > 0)
            abort();
        ++answers->immediate;
    } else {
        ++answers->final;
    }
}

// Runs the loop's calls that are due, without waiting.
void run_due()
{
    T_event_poll(g_env);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    fuzz_default_loop();
    const uint8_t flags = data[0];
    FuzzRoot fuzz(flags & 1 ? 1800 : 0);
    fwCerts chain(3);
    for (int i = 0; i < 3; ++i) {
        fwSaveSigned(fuzz.cert);
        chain.Add(fuzz.cert);
    }
    ValidateParams params;
    if (flags & 4)
        params.Set_crl_validation(2);
    const bool async_entry = flags & 2;
    const int timeout_ms = flags & 8 ? 1 : 0;

    FuzzSearches run;
    Answers answers;
    int rc = async_entry ? fwValidateRevocationA_e(nullptr, fuzz.root, &chain, 1, &params, answered, &answers,
                                                   timeout_ms)
                         : fwValidateRevocation_e(nullptr, fuzz.root, &chain, 1, nullptr, nullptr, &params,
                                                  answered, &answers, timeout_ms);
    if (answers.final != 0 || answers.immediate != 0)
        abort();

    auto *list = new fwCRLs(4);
    size_t at = 1;
    while (at < size) {
        uint8_t op = data[at++];
        if ((op & 7) < 4) {
            at = run.operate(op & 7, (op >> 3) & 3, (op >> 5) & 1, data, size, at, &list);
            continue;
        }
        // Operation 4 waits long enough for a 1 ms time-out to be due.
        if ((op & 7) == 4)
            usleep(1500);
        run_due();
    }
    delete list;
    run.finish_all();
    for (int i = 0; i < 3; ++i)
        run_due();

    bool pending = async_entry || rc == fwVALIDATE_ASYNC;
    if (answers.final != (pending ? 1 : 0))
        abort();
    if (answers.immediate > 1 || (answers.immediate == 1 && !(flags & 4)))
        abort();
    return 0;
}
