// Checking a chain: every certificate's dates, each issuer's CA properties
// and name link to its subordinate, and the signatures along the chain.
#include <openssl/objects.h>

#include "trust/validate/internal/validate_log.h"
#include "trust/validate/internal/validation_steps.h"
#include "trust/validate/path_validate.h"
#include "trust/validate/validate_clock.h"

namespace {

// Whether the certificate names itself as issuer: the root's own
// certificate at the top of a chain.
bool self_issued(const fwCert &cert)
{
    return cert.Subject() && cert.Issuer() && cert.Subject()->Equal(*cert.Issuer()) == 1;
}

bool key_usage_critical(const fwCert &cert)
{
    fwAsnOid oid(OBJ_nid2obj(NID_key_usage));
    return cert.IsCritical(&oid) != 0;
}

// The CA properties of issuer, which signed the certificate at level L
// (subject_level); 0, or the failure code with *level set to the level it
// refers to. The root's own certificate at the top keeps the lenient rules
// old roots need: only a critical key usage must allow certificate
// signing, and only a basicConstraints extension that is present must say
// CA. Any other issuer must prove it is a CA, or a leaf could issue
// certificates: basicConstraints with cA true (a version-1 certificate has
// no extensions and passes), and keyCertSign whenever it carries a key
// usage, critical or not.
int check_issuer(const fwCert &issuer, int subject_level, bool lenient, int *level)
{
    const fwKeyUsage *usage = issuer.KeyUsage();
    if (usage && !usage->HasUsage(keyCertSign) && (!lenient || key_usage_critical(issuer))) {
        VALIDATE_DEBUG("fwValidatePath: issuer at level %d may not sign certificates", subject_level + 1);
        *level = subject_level + 1;
        return fwVALIDATE_KEY_USAGE;
    }
    const fwBasicConstraint *basic = issuer.GetBasicConstraint();
    if (!basic) {
        if (lenient || issuer.Version() == 1)
            return fwVALIDATE_OK;
        VALIDATE_DEBUG("fwValidatePath: issuer at level %d has no basic constraints", subject_level + 1);
        *level = subject_level;
        return fwVALIDATE_ISSUER_NOT_CA;
    }
    if (!basic->IsCA()) {
        VALIDATE_DEBUG("fwValidatePath: issuer at level %d is not a CA", subject_level + 1);
        *level = subject_level;
        return fwVALIDATE_ISSUER_NOT_CA;
    }
    // subject_level is the number of CA certificates below the issuer: all
    // but the end entity at level 0.
    if (basic->PathLen() >= 0 && basic->PathLen() < subject_level) {
        VALIDATE_DEBUG("fwValidatePath: path length %d of level %d exceeded", basic->PathLen(),
                       subject_level + 1);
        *level = subject_level + 1;
        return fwVALIDATE_PATH_LEN;
    }
    return fwVALIDATE_OK;
}

} // namespace

int fwValidatePath(const fwCerts *chain, int *level, long *expiry, const ValidateParams &params)
{
    int own_level;
    long own_expiry;
    level = level ? level : &own_level;
    expiry = expiry ? expiry : &own_expiry;
    if (!chain || chain->Top() < 0) {
        VALIDATE_DEBUG("fwValidatePath: empty chain");
        *level = -1;
        return fwVALIDATE_BAD_INPUT;
    }
    const long now = fwValidate_Now();
    const int top = chain->Top();
    *level = top;
    const fwCert *top_cert = chain->Get(top);
    int rc = fwValidateCert(top_cert, now, params);
    if (rc != fwVALIDATE_OK) {
        VALIDATE_DEBUG("%s: failed in top level: %d", "fwValidatePath", top);
        return rc;
    }
    *expiry = top_cert->notAfter();

    for (int L = top - 1; L >= 0; --L) {
        *level = L;
        const fwCert *issuer = chain->Get(L + 1);
        const fwCert *subject = chain->Get(L);
        if (!issuer || !subject) {
            VALIDATE_DEBUG("fwValidatePath: missing certificate at level %d", issuer ? L : L + 1);
            return fwVALIDATE_BAD_INPUT;
        }
        rc = fwValidateCert(subject, now, params);
        if (rc != fwVALIDATE_OK) {
            VALIDATE_DEBUG("%s: failed in level: %d", "fwValidatePath", L);
            return rc;
        }
        bool lenient = L + 1 == top && self_issued(*issuer);
        rc = check_issuer(*issuer, L, lenient, level);
        if (rc != fwVALIDATE_OK)
            return rc;
        if (!subject->Issuer() || !issuer->Subject() || subject->Issuer()->Equal(*issuer->Subject()) != 1) {
            VALIDATE_DEBUG("fwValidatePath: issuer name of level %d is not the subject above it", L);
            return fwVALIDATE_INCONSISTENT_CHAIN;
        }
        if (subject->notAfter() < *expiry)
            *expiry = subject->notAfter();
    }
    *level = -1;
    return fwVALIDATE_OK;
}

int fwValidatePath(const fwCerts *chain, int *level, long *expiry)
{
    ValidateParams defaults;
    return fwValidatePath(chain, level, expiry, defaults);
}

int fwValidateSignatures(const fwCerts *chain, int *level)
{
    int own_level;
    level = level ? level : &own_level;
    if (!chain || chain->Top() < 0) {
        VALIDATE_DEBUG("fwValidateSignatures: empty chain");
        *level = -1;
        return fwVALIDATE_BAD_INPUT;
    }
    for (int L = chain->Top() - 1; L >= 0; --L) {
        *level = L;
        fwCert *issuer = chain->Get(L + 1);
        fwCert *subject = chain->Get(L);
        if (!issuer || !subject) {
            VALIDATE_DEBUG("fwValidateSignatures: missing certificate at level %d", issuer ? L : L + 1);
            return fwVALIDATE_BAD_INPUT;
        }
        fwPubKey *key = issuer->PubKey();
        if (!key || subject->VerifySig(key) != 0) {
            VALIDATE_DEBUG("fwValidateSignatures: certificate at level %d is badly signed", L);
            return fwVALIDATE_BAD_SIGNATURE;
        }
    }
    *level = -1;
    return fwVALIDATE_OK;
}
