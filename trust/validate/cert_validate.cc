// Checking one certificate: the black list, unhandled critical extensions
// and its dates against the grace periods; and the earliest expiry of a
// chain.
#include "cert/asntext/asn_int.h"
#include "cert/asntext/asn_oid_text.h"
#include "trust/blacklist/fwcert_black_list.h"
#include "trust/validate/internal/cert_grace_current.h"
#include "trust/validate/internal/validate_log.h"
#include "trust/validate/path_validate.h"

namespace {

// The subject for log lines, with a placeholder when there is no name or no text.
const char *subject_text(const fwCert *cert)
{
    const fwDN *dn = cert->Subject();
    return dn && dn->GetStr() ? dn->GetStr() : "(no subject)";
}

} // namespace

// The checks run in this order and the first failure returns: null, decoding, black list,
// unhandled critical extension, start date, end date.
int fwValidateCert(const fwCert *cert, long now, const ValidateParams &params)
{
    if (!cert) {
        VALIDATE_TOPIC(1, "%s invalid certificate", "fwValidateCert");
        return fwVALIDATE_BAD_INPUT;
    }
    // A certificate that did not decode has no dates or names to judge; it
    // must not pass on zero values.
    if (!cert->OK()) {
        VALIDATE_DEBUG("fwValidateCert: certificate did not decode: %s", cert->Error().getstr());
        return fwVALIDATE_BAD_INPUT;
    }
    fwcert_black_list *black_list = params.Get_BlackList();
    if (black_list && black_list->IsExist(cert)) {
        VALIDATE_TOPIC(1, "%s: certificate found in black list.", "fwValidateCert");
        VALIDATE_TOPIC(1, "%s: serial number: %s", "fwValidateCert",
                       fwAsnInt_2_log_string(cert->SerialNum()).getstr());
        return fwVALIDATE_BLACK_LISTED;
    }
    VALIDATE_TOPIC(5, "%s: serial number: %s", "fwValidateCert",
                   fwAsnInt_2_log_string(cert->SerialNum()).getstr());

    // A start grace of -1 takes the library grace: with notBefore 10000 and 7200 seconds, now 2800
    // still passes and now 2799 is not yet valid.
    long start_grace =
        params.Cert_start_grace() == -1 ? fwCertValidate__GracePeriod() : params.Cert_start_grace();
    // An end grace of -1 means none: with notAfter 50000 and an end grace of 600, now 50600 passes
    // and 50601 is expired.
    long end_grace = params.Cert_end_grace() == -1 ? 0 : params.Cert_end_grace();
    VALIDATE_TOPIC(5, "%s: %s notBefore %ld notAfter %ld now %ld start grace %ld end grace %ld",
                   "fwValidateCert", subject_text(cert), cert->notBefore(), cert->notAfter(), now,
                   start_grace, end_grace);

    // Critical extensions are judged before the dates, so such a certificate fails this way even
    // when it is also expired.
    if (const fwAsnOid *oid = cert->UnhandledCritExt()) {
        VALIDATE_DEBUG("fwValidateCert: unhandled critical extension %s", AsnOid2fwString(*oid).getstr());
        return fwVALIDATE_UNHANDLED_CRIT_EXT;
    }
    if (now < cert->notBefore()) {
        if (now < cert->notBefore() - start_grace) {
            VALIDATE_DEBUG("fwValidateCert: certificate is not yet valid");
            return fwVALIDATE_NOT_YET_VALID;
        }
        VALIDATE_TOPIC(5, "%s: certificate valid due to grace start period", "fwValidateCert");
    }
    if (now > cert->notAfter() + end_grace) {
        VALIDATE_DEBUG("fwValidateCert: certificate is obsolete");
        return fwVALIDATE_EXPIRED;
    }
    if (now > cert->notAfter())
        VALIDATE_TOPIC(5, "%s: certificate valid due to grace end period", "fwValidateCert");
    return fwVALIDATE_OK;
}

long fwGetChainExpiration(const fwCerts *chain)
{
    // Stays -1 for a null chain or one with no decoded certificate; the loop includes Top(), so
    // Top() is taken as the last index.
    long earliest = -1;
    if (!chain)
        return earliest;
    for (int i = 0; i <= chain->Top(); ++i) {
        const fwCert *cert = chain->Get(i);
        // Missing and undecoded entries are skipped, so they never lower the expiry.
        if (cert && cert->OK() && (earliest == -1 || cert->notAfter() < earliest))
            earliest = cert->notAfter();
    }
    return earliest;
}
