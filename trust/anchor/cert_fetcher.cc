/*
 * Holds at most one fetcher in a heap record: adding replaces and frees any earlier record, the
 * getter gives its function or null, and freeing deletes the record and clears the slot.
 */
#include "trust/anchor/cert_fetcher.h"
#include "trust/anchor/internal/anchor_internal.h"

namespace {
struct FetcherRecord {
    fwCert_fetcher_func func;
    int arg;
};
FetcherRecord *g_fetcher = nullptr;
} // namespace

void fwCert_add_fetcher(fwCert_fetcher_func func, int arg)
{
    static const char *const fn = "fwCert_add_fetcher";
    if (!func) {
        ANCHOR_DEBUG("%s: invalid fetcher function.", fn);
        return;
    }
    if (g_fetcher) {
        ANCHOR_DEBUG("%s: Cert fetcher had alredy been initialized!!", fn);
        // Freeing the earlier record first keeps it from leaking when the new one takes the slot.
        fwCert_free_fetchers();
    }
    g_fetcher = new FetcherRecord{func, arg};
}

fwCert_fetcher_func fwCert_get_fetcher()
{
    return g_fetcher ? g_fetcher->func : nullptr;
}

void fwCert_free_fetchers()
{
    delete g_fetcher;
    g_fetcher = nullptr;
}
