// Decodes arbitrary bytes as a CRL a peer sent and pushes it: a CRL that is
// refused leaves the temporary cache empty; one that is taken is found
// again under each name it was stored under, and the cache holds no more
// entries than were stored.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/debug/debug.h"
#include "cert/crl/fwCRL.h"
#include "support/fuzz_quiet.h"
#include "trust/crlcache/fwCRLCache.h"

static bool found_under(fwCRL *crl, const fwGeneralName *name, const ValidateParams &params)
{
    int reason = 0;
    fwCRL *hit = fwCRLCache_GetFromCache(fwCRLCache_TempCache(), name, nullptr, crl->Type() == fwCRL_CA_ONLY,
                                         nullptr, params, 0, &reason);
    fwFreeCRL(hit);
    return hit != nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    fw_set_dbgerrorfunc(quiet, nullptr);
    // No time or size test: whatever decodes and is taken must be found.
    ValidateParams params(1, 0, -1, -1, -1, -1, 0, 0, 0, 0);
    auto *crl = new fwCRL(data, static_cast<unsigned>(size));
    int stored = fwCRLCache_Push(crl, params, 300);
    int held = Cache_NumElem(fwCRLCache_TempCache());
    if (stored < 0 && held != 0)
        abort();
    fwCRL_contents kind = stored > 0 ? crl->Type() : fwCRL_ALL;
    bool known_kind = kind == fwCRL_ALL || kind == fwCRL_CA_ONLY || kind == fwCRL_USERS_ONLY;
    if (stored > 0 && known_kind) {
        if (held > stored)
            abort();
        const fwGeneralNames *points = crl->DistPoints();
        if (points != nullptr && points->Count() > 0) {
            if (stored != points->Count())
                abort();
            for (int i = 0; i < points->Count(); ++i)
                if (!found_under(crl, points->Get(i), params))
                    abort();
        } else {
            fwGeneralName issuer(crl->Issuer());
            if (stored != 1 || !found_under(crl, &issuer, params))
                abort();
        }
    }
    fwCRLCache_Flush();
    fwFreeCRL(crl);
    return 0;
}
