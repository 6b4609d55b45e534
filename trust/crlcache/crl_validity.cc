// The tests that decide whether a cached CRL may be used: its update times
// against the graces, its size, its time-out in the cache, and whether it
// covers a certificate and is signed by the certificate's issuer.
#include <climits>

#include "cert/sign/x509_sign.h"
#include "trust/crlcache/fwCRLCache.h"
#include "trust/crlcache/internal/crl_cache_int.h"
#include "trust/validate/fwValidationRC.h"
#include "trust/validate/validate_clock.h"

int fwCRL_CRLisValid(const fwCRL *crl, const ValidateParams &params)
{
    long now = fwValidate_Now();
    if (crl == nullptr || now < 0) {
        // Without a CRL or a clock nothing can be shown valid.
        CRLCACHE_DEBUG("fwCRL_CRLisValid: %s", crl == nullptr ? "no crl" : "time");
        return 1;
    }
    int start_grace = 0, end_grace = 0;
    fwCRLCache_GetGracePeriod(&start_grace, &end_grace);
    if (params.Crl_start_grace() != -1)
        start_grace = params.Crl_start_grace();
    if (params.Crl_end_grace() != -1)
        end_grace = params.Crl_end_grace();

    long next = crl->nextUpdate();
    if (params.Check_next_upd() == 1 && next > 0) {
        if (next + end_grace < now) {
            CRLCACHE_DEBUG("fwCRL_CRLisValid: CRL is obsolete");
            return 1;
        }
        if (next < now)
            CRLCACHE_DEBUG("fwCRL_CRLisValid: CRL valid due to grace end period");
    }
    long last = crl->thisUpdate();
    if (params.Check_this_upd() == 1 && last > now) {
        if (now < last - start_grace) {
            CRLCACHE_DEBUG("fwCRL_CRLisValid: CRL is not yet valid");
            return -1;
        }
        CRLCACHE_DEBUG("fwCRL_CRLisValid: CRL valid due to grace start period");
    }
    // Unsigned, so that a negative limit is no limit rather than a refusal
    // of every CRL.
    unsigned limit = static_cast<unsigned>(params.CRL_size_validation());
    if (limit != 0 && crl->BufLen() > limit) {
        CRLCACHE_DEBUG("fwCRL_CRLisValid: CRL is too big");
        return -2;
    }
    return 0;
}

int fwCRLCache_ValidityReason(int validity)
{
    switch (validity) {
    case 0:
        return fwVALIDATE_OK;
    case -1:
        return fwVALIDATE_CRL_NOT_YET_VALID;
    case -2:
        return fwVALIDATE_CRL_TOO_BIG;
    default:
        return fwVALIDATE_CRL_EXPIRED;
    }
}

int fwCRLCache_Timeout(const fwCRL *crl, const ValidateParams &params, int code)
{
    if (code >= 0)
        return code;
    if (code == -2)
        return fwCRLCache_GetTimeout();
    if (code != -1 || crl == nullptr)
        return 0;
    long next = crl->nextUpdate();
    if (params.Check_next_upd() != 1 || next < 0)
        return kCRLCacheDefaultTimeout;
    int end_grace = params.Crl_end_grace();
    if (end_grace == -1)
        fwCRLCache_GetGracePeriod(nullptr, &end_grace);
    long now = fwValidate_Now();
    if (now < 0)
        return 0;
    long left = next + end_grace - now;
    if (left <= 0)
        return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

int fwCRL_good_for_cert(fwCRL *crl, fwCert *cert, fwCert *issuer, int certificateIsCA)
{
    if (crl == nullptr || cert == nullptr || issuer == nullptr)
        return 0;
    if (crl->DistPointMatches(*cert, certificateIsCA) <= 0)
        return 0;
    fwPubKey *key = issuer->PubKey();
    int rc = key != nullptr ? crl->VerifySig(key) : FW_SIGNED_UNSUPPORTED;
    if (rc != FW_SIGNED_VERIFIED) {
        CRLCACHE_DEBUG("fwCRL_good_for_cert: signature verification failed: %d", rc);
        return 0;
    }
    return 1;
}
