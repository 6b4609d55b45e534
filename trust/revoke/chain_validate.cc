// One-call validation of a chain: path, signatures, name constraints,
// revocation.
#include "trust/revoke/chain_validate.h"

#include "trust/crlcache/fwCRLCache.h"
#include "trust/revoke/internal/revoke_int.h"
#include "trust/revoke/revocation_check.h"
#include "trust/validate/path_validate.h"

namespace {

// The revocation step's time-out.
constexpr int kRevocationTimeoutMs = 60000;

int run_steps(fwd_env *env, fwRootCA *root, const fwCerts *chain, long *path_expiry, long *rev_expiry,
              const ValidateParams &params, int *level, fwValidation_cb callback, void *opaque, int steps)
{
    if ((steps & fwValCerts_PATH) != 0) {
        int rc = fwValidatePath(chain, level, path_expiry, params);
        if (rc != 0)
            return rc;
    }
    if ((steps & fwValCerts_SIGNATURES) != 0) {
        int rc = fwValidateSignatures(chain, level);
        if (rc != 0)
            return rc;
    }
    if ((steps & fwValCerts_NAME_CONSTRAINTS) != 0) {
        int rc = fwValidateNameConstraints(root, chain->Get(0));
        if (rc != 0) {
            *level = 0;
            return rc;
        }
    }
    if ((steps & fwValCerts_REVOCATION) != 0)
        return fwValidateRevocation_e(env, root, chain, 0, level, rev_expiry, &params, callback, opaque,
                                      kRevocationTimeoutMs);
    return 0;
}

} // namespace

int fwCert_PushCRLs(const fwCRLs *crls, const ValidateParams *params, int timeout_code)
{
    if (crls == nullptr)
        return 0;
    ValidateParams defaults;
    int taken = 0;
    for (int i = 0; i <= crls->Top(); ++i) {
        fwCRL *crl = crls->Get(i);
        if (crl != nullptr && fwCRLCache_Push(crl, params != nullptr ? *params : defaults, timeout_code) > 0)
            ++taken;
    }
    return taken;
}

int fwCert_ValCerts_e(fwd_env *env, fwRootCA *root, const fwCerts *chain, const fwCRLs *crls,
                      long *path_expiry, long *rev_expiry, const ValidateParams *params, char *text,
                      int text_len, int *level, fwValidation_cb callback, void *opaque, int steps)
{
    int own_level = -1;
    long own_path = -1, own_rev = -1;
    if (level == nullptr)
        level = &own_level;
    if (path_expiry == nullptr)
        path_expiry = &own_path;
    if (rev_expiry == nullptr)
        rev_expiry = &own_rev;
    if (text != nullptr && text_len > 0)
        text[0] = '\0';
    *level = -1;
    if (root == nullptr || chain == nullptr)
        return fwVALIDATE_BAD_INPUT;
    ValidateParams defaults;
    const ValidateParams &given = params != nullptr ? *params : defaults;
    if (crls != nullptr)
        fwCert_PushCRLs(crls, &given, root->CrlTimeout());
    REVOKE_DEBUG("fwCert_OurValCerts: validaing chain of len %d", chain->Count());

    int rc = run_steps(env, root, chain, path_expiry, rev_expiry, given, level, callback, opaque, steps);
    if (rc == fwVALIDATE_OK) {
        *level = -1;
        REVOKE_DEBUG("fwCert_OurValCerts: validation OK");
    } else if (rc != fwVALIDATE_ASYNC && text != nullptr && text_len > 0) {
        fwCert_ValErrToStr(chain, rc, *level, text, text_len);
        REVOKE_DEBUG("fwCert_ValCerts: %s", text);
    }
    return rc;
}

int fwCert_ValCerts(fwRootCA *root, const fwCerts *chain, const fwCRLs *crls, long *path_expiry,
                    long *rev_expiry, const ValidateParams *params, char *text, int text_len, int *level,
                    fwValidation_cb callback, void *opaque, int steps)
{
    return fwCert_ValCerts_e(g_env, root, chain, crls, path_expiry, rev_expiry, params, text, text_len, level,
                             callback, opaque, steps);
}

int fwCert_ValCertsA_e(fwd_env *env, fwRootCA *root, const fwCerts *chain, const fwCRLs *crls,
                       long *path_expiry, const ValidateParams *params, fwValidation_cb callback,
                       void *opaque, int steps)
{
    if (callback == nullptr)
        return fwVALIDATE_BAD_INPUT;
    if (env == nullptr)
        env = g_env;
    char text[1024];
    int level = -1;
    long rev_expiry = -1;
    int rc = fwCert_ValCerts_e(env, root, chain, crls, path_expiry, &rev_expiry, params, text, sizeof text,
                               &level, callback, opaque, steps);
    if (rc == fwVALIDATE_ASYNC)
        return fwVALIDATE_ASYNC;
    CallBackfwValidateRevocation(chain, rc, level, rev_expiry, callback, opaque, env);
    return fwVALIDATE_ASYNC;
}

int fwCert_ValCertsA(fwRootCA *root, const fwCerts *chain, const fwCRLs *crls, long *path_expiry,
                     const ValidateParams *params, fwValidation_cb callback, void *opaque, int steps)
{
    return fwCert_ValCertsA_e(g_env, root, chain, crls, path_expiry, params, callback, opaque, steps);
}
