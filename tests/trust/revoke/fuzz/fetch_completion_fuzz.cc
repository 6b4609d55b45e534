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
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "trust/revoke/fuzz/fuzz_searches.h"

namespace {

void done(int, fwCRL *, long, void *opaque)
{
    ++*static_cast<int *>(opaque);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    FuzzRoot fuzz(data[0] & 1 ? 1800 : 0);
    FuzzSearches run;
    int callbacks = 0;
    fwCRL *found = nullptr;
    int reason = 0;
    int rc = fwFetchCRL_e_With_Reason(nullptr, &found, nullptr, fuzz.cert, 1, fuzz.cert, fuzz.root, nullptr,
                                      done, &callbacks, &reason);
    if (rc != 3 || run.searches.size() != 2)
        abort();

    auto *list = new fwCRLs(4);
    size_t at = 1;
    while (at < size) {
        uint8_t op = data[at++];
        at = run.operate(op & 3, (op >> 2) & 1, (op >> 3) & 1, data, size, at, &list);
    }
    delete list;
    run.finish_all();
    if (callbacks != 1)
        abort();
    return 0;
}
