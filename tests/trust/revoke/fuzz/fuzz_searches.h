// What the revocation fuzz targets share: the fuzz root as a root CA with
// two forced distribution points at a fixed moment, a fetcher that keeps
// the searches it is asked for, and the operations that answer them with a
// CRL list built from the input, no list or an empty one.
#pragma once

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

// The fuzz root at 1 January 2030, quiet, with the CRL time-out given; its
// end frees it and puts the fetchers, caches and clock back.
struct FuzzRoot {
    explicit FuzzRoot(int crl_timeout)
    {
        fw_set_dbgerrorfunc(quiet, nullptr);
        fwValidate_SetTimeSource([] { return 1893456000L; });
        cert = new fwCert(kRoot, sizeof kRoot);
        root = new fwRootCA("O=Example,CN=Fuzz Root", cert, 1, 1, 255, nullptr, 0, nullptr, crl_timeout);
        fwGeneralNames points;
        for (const char *uri : {"http://crl.example.test/a.crl", "http://crl.example.test/b.crl"}) {
            fwGeneralName name(fwGN_URI, uri, static_cast<int>(strlen(uri)));
            points.Add(&name);
        }
        root->SetForcedCrlDp(&points);
    }
    ~FuzzRoot()
    {
        fwCRLCache_free_fetchers();
        fwCRLCache_Flush();
        fwFreePKobj(root);
        fwFreePKobj(cert);
        fwValidate_SetTimeSource(nullptr);
    }
    FuzzRoot(const FuzzRoot &) = delete;
    FuzzRoot &operator=(const FuzzRoot &) = delete;

    fwCert *cert;
    fwRootCA *root;
};

// The searches the fetcher kept, registered as the only fetcher.
struct FuzzSearches {
    std::vector<fwCRL_asearch *> searches;
    std::vector<bool> finished;

    FuzzSearches() { fwCRLCache_add_fetcher(keep, this, 1); }

    static fwFetcher_stat keep(void *opaque, const fwGeneralName *, int, fwFetchCRL_cb_t,
                               fwCRL_asearch *search)
    {
        auto *self = static_cast<FuzzSearches *>(opaque);
        self->searches.push_back(search);
        self->finished.push_back(false);
        return fwFetcher_STARTED;
    }

    // Hands list to search `which` (modulo the number kept) unless it has
    // finished; aborts when a last call is answered with "call again".
    void deliver(size_t which, fwCRLs *list, bool last)
    {
        if (searches.empty())
            return;
        which %= searches.size();
        if (finished[which])
            return;
        bool more = fwFetchCRL_cb(list, searches[which], last);
        if (last && more)
            abort();
        finished[which] = !more;
    }

    // Carries out operation kind (0 to 3) for search `which` with the input
    // read from at: 0 adds the CRL that follows (a two-byte length, then its
    // bytes, cut to what remains) to *list; 1 hands *list over and starts a
    // new one; 2 hands over no list; 3 an empty list. The position after
    // what was read.
    size_t operate(int kind, size_t which, bool last, const uint8_t *data, size_t size, size_t at,
                   fwCRLs **list)
    {
        switch (kind) {
        case 0: {
            if (at + 2 > size)
                return at;
            size_t len = static_cast<size_t>(data[at]) << 8 | data[at + 1];
            len = len < size - at - 2 ? len : size - at - 2;
            (*list)->Add(new fwCRL(data + at + 2, static_cast<unsigned>(len)));
            return at + 2 + len;
        }
        case 1:
            deliver(which, *list, last);
            delete *list;
            *list = new fwCRLs(4);
            return at;
        case 2:
            deliver(which, nullptr, last);
            return at;
        default: {
            fwCRLs empty(1);
            deliver(which, &empty, last);
            return at;
        }
        }
    }

    // Fetchers that stop calling end with a last call of nothing.
    void finish_all()
    {
        for (size_t i = 0; i < searches.size(); ++i)
            deliver(i, nullptr, true);
    }
};
