// The one-call validation forms: each fills the options of fwValidateChain
// from its arguments and hands its out-parameters what the check found.
#include "trust/validate/chain_validate.h"

#include "trust/crlcache/fwCRLCache.h"

namespace {

// The options the arguments the forms share give.
fwChainCheck options_of(fwd_env *env, fwRootCA *root, const fwCerts *chain, const fwCRLs *crls,
                        const ValidateParams *params, fwValidation_cb callback, void *opaque, int steps)
{
    // Fields left unset here keep fwChainCheck's defaults; each form then sets only what its own
    // arguments carry.
    fwChainCheck check;
    check.root = root;
    check.chain = chain;
    // These forms take no chain without its root CA, whatever the steps.
    check.needs_root = true;
    check.crls = crls;
    check.params = params;
    check.steps = steps;
    check.env = env;
    check.callback = callback;
    check.opaque = opaque;
    return check;
}

} // namespace

int fwCert_PushCRLs(const fwCRLs *crls, const ValidateParams *params, int timeout_code)
{
    // A null list takes nothing.
    if (crls == nullptr)
        return 0;
    // One default record serves every CRL when params is null.
    ValidateParams defaults;
    int taken = 0;
    for (int i = 0; i <= crls->Top(); ++i) {
        fwCRL *crl = crls->Get(i);
        // A CRL counts as taken only when the push returns more than 0; null entries are skipped.
        if (crl != nullptr && fwCRLCache_Push(crl, params != nullptr ? *params : defaults, timeout_code) > 0)
            ++taken;
    }
    return taken;
}

int fwCert_ValCerts_e(fwd_env *env, fwRootCA *root, const fwCerts *chain, const fwCRLs *crls,
                      long *path_expiry, long *rev_expiry, const ValidateParams *params, char *text,
                      int text_len, int *level, fwValidation_cb callback, void *opaque, int steps)
{
    // The expiries are read in as well as written out: their values on entry seed the check.
    fwChainCheck check = options_of(env, root, chain, crls, params, callback, opaque, steps);
    check.text = text;
    check.text_len = text_len;
    // Null out-parameters are left alone both ways.
    if (path_expiry != nullptr)
        check.path_expiry = *path_expiry;
    if (rev_expiry != nullptr)
        check.rev_expiry = *rev_expiry;
    // Level and expiries are copied back whatever the result, including the -1 of an answer still
    // pending.
    int rc = fwValidateChain(check);
    if (level != nullptr)
        *level = check.level;
    if (path_expiry != nullptr)
        *path_expiry = check.path_expiry;
    if (rev_expiry != nullptr)
        *rev_expiry = check.rev_expiry;
    return rc;
}

int fwCert_ValCerts(fwRootCA *root, const fwCerts *chain, const fwCRLs *crls, long *path_expiry,
                    long *rev_expiry, const ValidateParams *params, char *text, int text_len, int *level,
                    fwValidation_cb callback, void *opaque, int steps)
{
    // The same with g_env as the environment.
    return fwCert_ValCerts_e(g_env, root, chain, crls, path_expiry, rev_expiry, params, text, text_len, level,
                             callback, opaque, steps);
}

int fwCert_ValCertsA_e(fwd_env *env, fwRootCA *root, const fwCerts *chain, const fwCRLs *crls,
                       long *path_expiry, const ValidateParams *params, fwValidation_cb callback,
                       void *opaque, int steps)
{
    fwChainCheck check = options_of(env, root, chain, crls, params, callback, opaque, steps);
    // Asks for the answer through the callback on a later turn; this form has no text buffer,
    // level or revocation expiry to fill.
    check.answer = fwValCerts_ANSWER_LATER;
    if (path_expiry != nullptr)
        check.path_expiry = *path_expiry;
    int rc = fwValidateChain(check);
    // Only the path expiry comes back here; the final result reaches the callback.
    if (path_expiry != nullptr)
        *path_expiry = check.path_expiry;
    return rc;
}

int fwCert_ValCertsA(fwRootCA *root, const fwCerts *chain, const fwCRLs *crls, long *path_expiry,
                     const ValidateParams *params, fwValidation_cb callback, void *opaque, int steps)
{
    // The same with g_env as the environment.
    return fwCert_ValCertsA_e(g_env, root, chain, crls, path_expiry, params, callback, opaque, steps);
}
