// One-call validation of a chain with the CRLs that came with it and the
// long text of a failure.
#include "trust/revoke/chain_validate.h"

#include "trust/crlcache/fwCRLCache.h"
#include "trust/revoke/internal/revoke_int.h"
#include "trust/revoke/revocation_check.h"

// Hands each non-null CRL of the list to the cache and returns how many it took, meaning a push
// result above 0. A null list gives 0, and null params mean default ValidateParams. Top() is the
// last index, hence the inclusive bound.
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
    // Locals take the place of out pointers passed as null. The level is set to -1 before any
    // check, so every early return reports no level.
    int own_level = -1;
    long own_path = -1, own_rev = -1;
    if (level == nullptr)
        level = &own_level;
    if (path_expiry == nullptr)
        path_expiry = &own_path;
    if (rev_expiry == nullptr)
        rev_expiry = &own_rev;
    // The text is emptied first, so it stays empty on success, on an asynchronous result and on
    // bad input.
    if (text != nullptr && text_len > 0)
        text[0] = '\0';
    *level = -1;
    if (root == nullptr || chain == nullptr)
        return fwVALIDATE_BAD_INPUT;
    ValidateParams defaults;
    const ValidateParams &given = params != nullptr ? *params : defaults;
    // CRLs that came with the chain go into the cache before validation, under the root's CRL
    // timeout, so the chain check can find them there.
    if (crls != nullptr)
        fwCert_PushCRLs(crls, &given, root->CrlTimeout());
    REVOKE_DEBUG("fwCert_OurValCerts: validaing chain of len %d", chain->Count());

    fwChainCheck check;
    check.root = root;
    check.chain = chain;
    check.params = &given;
    check.steps = steps;
    check.env = env;
    check.callback = callback;
    check.opaque = opaque;
    // The caller's expiry values are the check's starting values. They are written back after it,
    // along with the level reached.
    check.path_expiry = *path_expiry;
    check.rev_expiry = *rev_expiry;
    int rc = fwValidateChain(check);
    *level = check.level;
    *path_expiry = check.path_expiry;
    *rev_expiry = check.rev_expiry;
    if (rc == fwVALIDATE_OK) {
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

// Gives every answer to the callback. A null callback is the only result returned directly;
// otherwise the return is always fwVALIDATE_ASYNC. An answer known at once, bad input included,
// goes to CallBackfwValidateRevocation with its level and revocation expiry.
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
