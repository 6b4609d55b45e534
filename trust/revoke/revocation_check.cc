// The revocation check of a chain by CRLs: each level's CRL from the cache
// or its fetchers, the pending levels tracked in the check's state until
// the one answer the caller gets.
#include "trust/revoke/revocation_check.h"

#include <openssl/objects.h>

#include <cstring>

#include "trust/crlcache/fwCRLCache.h"
#include "trust/revoke/fwFetchCRL.h"
#include "trust/revoke/internal/revocation_step.h"
#include "trust/revoke/internal/revoke_int.h"
#include "trust/revoke/ocsp_revocation.h"
#include "trust/validate/validate_clock.h"

namespace {

// The state of a pending check: the common state of a revocation check,
// plus where its time-out runs, the message of a stored failure, and whether its
// searches are still being started (a fetcher may complete inside its
// start call; the check then must not answer or be freed under the loop
// that starts the searches).
class RevCheck : public fwValidationStat {
public:
    RevCheck(const fwCerts &chain, fwValidation_cb callback, void *opaque, fwd_env *env)
        : fwValidationStat(chain, callback, opaque), env(env)
    {}

    fwd_env *env;
    bool starting = true;
    bool timer = false;
    char message[1024] = "";
};

bool key_usage_forbids_crl_sign(const fwCert &issuer)
{
    const fwKeyUsage *usage = issuer.KeyUsage();
    fwAsnOid oid(OBJ_nid2obj(NID_key_usage));
    return usage != nullptr && issuer.IsCritical(&oid) != 0 && !usage->HasUsage(cRLSign);
}

void stop_timer(RevCheck *check)
{
    if (check->timer)
        T_event_desched_e(check->env, fwValRev_timeout, check);
    check->timer = false;
}

// Frees the check once no search of it is pending or being started.
void free_if_idle(RevCheck *check)
{
    if (check->pending != 0 || check->starting)
        return;
    stop_timer(check);
    delete check;
}

// Hands the callback its one answer and clears it.
void answer(RevCheck *check, int rc, const char *message, int level, long expiry)
{
    fwValidation_cb callback = check->callback;
    check->callback = nullptr;
    stop_timer(check);
    callback(static_cast<fwValidationRC>(rc), message, level, expiry, check->opaque);
}

// What one pass over the levels of a chain found: the result so far and
// the level it refers to, the earliest expiry of the lists taken, and the
// levels whose list the cache lacked, with the reason of each.
struct Pass {
    int result = fwVALIDATE_OK;
    int level = -1;
    long expiry = -1;
    uint32_t lacking = 0;
    int reason[kRevocationMaxChain] = {};
};

// What every level's list is asked for with.
struct Ask {
    fwd_env *env;
    fwRootCA *root;
    const fwCerts *chain;
    int certificateIsCA;
    const ValidateParams *params;
};

// Level L's list: from the cache and, with a check, from the fetchers when
// the cache lacks it; with fetch_only, the cache was asked already in this
// call and lacked it, so only the fetch starts. False ends the pass.
bool ask_level(const Ask &ask, RevCheck *check, int L, bool fetch_only, Pass &pass)
{
    static const char fn[] = "fwValidateRevocation_e";
    fwCert *issuer = ask.chain->Get(L + 1);
    fwCert *subject = ask.chain->Get(L);
    if (key_usage_forbids_crl_sign(*issuer)) {
        REVOKE_DEBUG("%s: issuer at level %d may not sign CRLs", fn, L + 1);
        pass.result = fwVALIDATE_KEY_USAGE;
        pass.level = L + 1;
        return false;
    }
    fwValidationStat_opaque *token =
        check != nullptr ? new fwValidationStat_opaque(check, L, ask.env) : nullptr;
    // Marked before the start: a completion inside the start call clears it
    // again.
    if (check != nullptr)
        check->pending |= 1u << L;
    fwCRL *crl = nullptr;
    long crl_expiry = -1;
    const int is_ca = L > 0 ? 1 : ask.certificateIsCA;
    fwFetchCRL_done done = check != nullptr ? fwValRev_cb : nullptr;
    int reason = fwVALIDATE_CRL_NOT_RETRIEVED;
    int rc;
    if (fetch_only) {
        reason = pass.reason[L];
        rc = revoke__fetch_lacking(ask.env, subject, is_ca, issuer, ask.root, *ask.params, done, token);
    } else {
        rc = fwFetchCRL_e_With_Reason(ask.env, &crl, &crl_expiry, subject, is_ca, issuer, ask.root,
                                      ask.params, done, token, &reason);
    }
    if (rc != 3) {
        delete token;
        if (check != nullptr)
            check->pending &= ~(1u << L);
    }
    if (rc == 1) {
        REVOKE_DEBUG("%s: validate cert: %s", fn, crl != nullptr ? "" : "no CRL");
        // The cache's reference on the CRL goes with this owner.
        fwPKobjPtr<fwCRL> held(crl);
        if (held != nullptr && held->IsEntryExist(subject) != 0) {
            pass.result = fwVALIDATE_REVOKED;
            pass.level = L;
            return false;
        }
        pass.expiry = revoke__earlier(pass.expiry, crl_expiry);
    } else if (rc == 0) {
        pass.result = reason;
        pass.level = L;
        pass.lacking |= 1u << L;
        pass.reason[L] = reason;
    } else if (rc != 3) {
        REVOKE_DEBUG("%s: unkonw return from fwFetchCRL %d", fn, rc);
        pass.result = reason;
        pass.level = L;
    }
    // A search that completed inside its start call may have found the
    // subject revoked: the check ends here, as for a cached CRL.
    if (check != nullptr && check->rc == fwVALIDATE_REVOKED) {
        pass.result = fwVALIDATE_REVOKED;
        pass.level = check->level;
        return false;
    }
    return true;
}

// Asks for the lists of the levels in mask, from the top down.
void run_levels(const Ask &ask, RevCheck *check, uint32_t mask, bool fetch_only, Pass &pass)
{
    for (int L = ask.chain->Top() - 1; L >= 0; --L)
        if ((mask & (1u << L)) != 0 && !ask_level(ask, check, L, fetch_only, pass))
            break;
}

// The answer of a pass: at once (with what searches found inside their
// start calls), or -1 with the check left to its searches and time-out.
int conclude(RevCheck *check, const Pass &pass, int *level, long *expiry, int timeout_ms, fwd_env *env)
{
    int result = pass.result;
    *expiry = pass.expiry;
    if (result != fwVALIDATE_OK) {
        *level = pass.level;
        *expiry = -1;
    }
    if (check == nullptr)
        return result;

    check->starting = false;
    if (check->pending == 0) {
        // Searches that completed inside their start calls count as found
        // at once.
        if (result == fwVALIDATE_OK && check->rc != fwVALIDATE_OK) {
            result = check->rc;
            *level = check->level;
        }
        if (result == fwVALIDATE_OK)
            *expiry = revoke__earlier(*expiry, check->expiry);
        else
            *expiry = -1;
        delete check;
        return result;
    }
    if (result == fwVALIDATE_OK || fwValidateRevocation_Shortfall(result)) {
        check->expiry = revoke__earlier(check->expiry, *expiry);
        if (result != fwVALIDATE_OK && check->rc == fwVALIDATE_OK) {
            check->rc = static_cast<fwValidationRC>(result);
            check->level = pass.level;
        }
        if (timeout_ms > 0) {
            T_event_sched_e(env, timeout_ms, fwValRev_timeout, check);
            check->timer = true;
        }
        // The level and expiry of the answer come with the callback.
        *level = -1;
        *expiry = -1;
        return fwVALIDATE_ASYNC;
    }
    // Ended by a failure: the searches still out find no callback and
    // free the state when the last of them completes.
    check->callback = nullptr;
    return result;
}

// The check by CRLs. With fetched set, the pass over the levels only asks
// the cache; when its answer leaves a list lacking, those lists are
// fetched after it, in a check of their own whose answer goes to *fetched
// or the callback.
int validate_by_crls(const Ask &ask, int *level, long *expiry, fwValidation_cb callback, void *opaque,
                     int timeout_ms, int *fetched)
{
    if (revoke__check_chain(ask.chain, level) != 0) {
        if (fetched != nullptr)
            *fetched = fwVALIDATE_BAD_INPUT;
        return fwVALIDATE_BAD_INPUT;
    }
    const bool cache_only = fetched != nullptr;
    RevCheck *check =
        callback != nullptr && !cache_only ? new RevCheck(*ask.chain, callback, opaque, ask.env) : nullptr;
    Pass pass;
    run_levels(ask, check, ~0u, false, pass);
    int result = conclude(check, pass, level, expiry, timeout_ms, ask.env);
    if (!cache_only)
        return result;

    *fetched = result;
    // Levels the cache answered keep their answer (and expiry); those it
    // lacked are fetched.
    if (callback != nullptr && fwValidateRevocation_Shortfall(result)) {
        auto *fetch = new RevCheck(*ask.chain, callback, opaque, ask.env);
        Pass later = pass;
        later.result = fwVALIDATE_OK;
        later.level = -1;
        run_levels(ask, fetch, pass.lacking, true, later);
        int fetched_level = -1;
        long fetched_expiry = -1;
        *fetched = conclude(fetch, later, &fetched_level, &fetched_expiry, timeout_ms, ask.env);
    }
    return result;
}

} // namespace

bool fwValidateRevocation_Shortfall(int rc)
{
    return rc == fwVALIDATE_CRL_NOT_RETRIEVED || rc == fwVALIDATE_CRL_NOT_YET_VALID ||
           rc == fwVALIDATE_CRL_EXPIRED || rc == fwVALIDATE_NO_VALID_CRL;
}

int FirstRemaining(const fwValidationStat *stat)
{
    int top = stat->chain.Top();
    for (int L = 0; L < top && L < 4; ++L)
        if ((stat->pending & (1u << L)) != 0)
            return L;
    return 0;
}

void fwValRev_cb(int reason, fwCRL *crl, long expiry, void *token)
{
    static const char fn[] = "fwValRev_cb";
    auto *own = static_cast<fwValidationStat_opaque *>(token);
    auto *check = static_cast<RevCheck *>(own->stat);
    int L = own->level;
    delete own;
    check->pending &= ~(1u << L);
    REVOKE_DEBUG("%s: remaining: 0x%x. crl: %p", fn, check->pending, static_cast<void *>(crl));
    if (check->callback == nullptr) {
        free_if_idle(check);
        return;
    }
    if (reason == fwVALIDATE_OK) {
        fwCert *subject = check->chain.Get(L);
        if (crl != nullptr && subject != nullptr && crl->IsEntryExist(subject) != 0) {
            REVOKE_DEBUG("%s: certificate is revoked (serial number found in CRL).", fn);
            if (check->starting) {
                // The starter sees this and ends the check with -991.
                check->rc = fwVALIDATE_REVOKED;
                check->level = L;
            } else {
                answer(check, fwVALIDATE_REVOKED, nullptr, L, -1);
            }
            free_if_idle(check);
            return;
        }
        REVOKE_DEBUG("%s: cert is not revoked.", fn);
        check->expiry = revoke__earlier(check->expiry, expiry);
    } else {
        check->rc = static_cast<fwValidationRC>(reason);
        check->level = L;
        check->message[0] = '\0';
        if (crl != nullptr) {
            fwCert_ValErrToStr_ex(&check->chain, crl, reason, L, check->message, sizeof check->message, 0);
            REVOKE_DEBUG("%s: thisUpdate %ld, nextUpdate %ld, now %ld", fn, crl->thisUpdate(),
                         crl->nextUpdate(), fwValidate_Now());
        }
    }
    if (check->pending == 0 && !check->starting) {
        REVOKE_DEBUG("%s: calling callback.", fn);
        answer(check, check->rc, check->message, check->level,
               check->rc == fwVALIDATE_OK ? check->expiry : -1);
    }
    free_if_idle(check);
}

void fwValRev_timeout(void *opaque)
{
    static const char fn[] = "fwValRev_timeout";
    auto *check = static_cast<RevCheck *>(opaque);
    check->timer = false;
    if (check->callback == nullptr) {
        REVOKE_DEBUG("%s: probably already canceled.", fn);
        return;
    }
    int level = FirstRemaining(check);
    REVOKE_DEBUG("%s: remaining: 0x%x.", fn, check->pending);
    REVOKE_DEBUG("%s: First remaining level: %d.", fn, level);
    answer(check, fwVALIDATE_CRL_FETCH_FAILED, nullptr, level, -1);
}

int revoke__step(fwd_env *env, fwRootCA *root, const fwCerts *chain, int certificateIsCA, int *level,
                 long *expiry, const ValidateParams *params, fwValidation_cb callback, void *opaque,
                 int timeout_ms, int *fetched)
{
    static const char fn[] = "fwValidateRevocation_e";
    int own_level = -1;
    long own_expiry = -1;
    if (level == nullptr)
        level = &own_level;
    if (expiry == nullptr)
        expiry = &own_expiry;
    *level = -1;
    *expiry = -1;
    ValidateParams defaults;
    if (params == nullptr)
        params = &defaults;
    if (env == nullptr)
        env = g_env;

    int rc = fwVALIDATE_OK;
    if (params->CRL_validation() == 0 && params->OCSP_validation() == 0) {
        *expiry = fwValidate_Now() + 86400;
    } else if (root != nullptr && root->RevocationMethod() == 1) {
        REVOKE_DEBUG("%s: validating using ocsp", fn);
        // Asked for the cache's answer, OCSP has none: nothing is posted.
        rc = fwOCSP_getRevocationState(root, chain, level, params, fetched != nullptr ? nullptr : callback,
                                       opaque, timeout_ms, env);
    } else {
        REVOKE_DEBUG("%s: validating using crls", fn);
        if (root != nullptr && root->ValidationType() != 0)
            return validate_by_crls(Ask{env, root, chain, certificateIsCA, params}, level, expiry, callback,
                                    opaque, timeout_ms, fetched);
        *expiry = fwValidate_Now() + 86400;
    }
    if (fetched != nullptr)
        *fetched = rc;
    return rc;
}

int fwValidateRevocation_e(fwd_env *env, fwRootCA *root, const fwCerts *chain, int certificateIsCA,
                           int *level, long *expiry, const ValidateParams *params, fwValidation_cb callback,
                           void *opaque, int timeout_ms)
{
    return revoke__step(env, root, chain, certificateIsCA, level, expiry, params, callback, opaque,
                        timeout_ms, nullptr);
}

int fwValidateRevocation(fwRootCA *root, const fwCerts *chain, int certificateIsCA, int *level, long *expiry,
                         const ValidateParams *params, fwValidation_cb callback, void *opaque, int timeout_ms,
                         fwd_env *)
{
    return fwValidateRevocation_e(g_env, root, chain, certificateIsCA, level, expiry, params, callback,
                                  opaque, timeout_ms);
}

int revoke__check_chain(const fwCerts *chain, int *level)
{
    if (chain == nullptr || chain->Top() >= kRevocationMaxChain) {
        *level = -1;
        return fwVALIDATE_BAD_INPUT;
    }
    for (int L = chain->Top() - 1; L >= 0; --L) {
        if (chain->Get(L + 1) == nullptr || chain->Get(L) == nullptr) {
            *level = L;
            return fwVALIDATE_BAD_INPUT;
        }
    }
    return 0;
}

long revoke__earlier(long expiry, long other)
{
    if (other <= 0)
        return expiry;
    return expiry <= 0 || other < expiry ? other : expiry;
}
