// Collecting the CRL of every level of a chain, from the cache or its
// fetchers, into one list the caller gets once.
#include <new>

#include "trust/revoke/fwFetchCRL.h"
#include "trust/revoke/internal/revocation_step.h"
#include "trust/revoke/internal/revoke_int.h"
#include "trust/revoke/revocation_check.h"

namespace {

// One token per asynchronous fetch carries the shared state and the level, so the completion
// clears the right pending bit. The completion frees it; for a fetch that does not go
// asynchronous, fwFetchCRLChain_e frees it.
struct ChainToken {
    fwFetchCRLsStat *stat;
    int level;
};

// Deschedules the timeout only if one is scheduled; the flag is cleared either way.
void stop_timer(fwFetchCRLsStat *stat)
{
    if (stat->timer)
        T_event_desched_e(stat->env, fwFetchCRLChain_timeout, stat);
    stat->timer = false;
}

// The state goes only when no fetch still holds a token and the start call has returned, since
// both still reach it.
void free_if_idle(fwFetchCRLsStat *stat)
{
    if (stat->pending != 0 || stat->starting)
        return;
    stop_timer(stat);
    delete stat;
}

// The callback is cleared before it is called, so later completions and the timeout see the
// request answered and the answer comes once. The state stays for the fetches still pending.
void answer(fwFetchCRLsStat *stat, int rc, int level)
{
    fwFetchCRLChain_done callback = stat->callback;
    stat->callback = nullptr;
    stop_timer(stat);
    callback(rc, nullptr, level, stat->crls, stat->opaque);
}

// Delivers an answer that fwFetchCRLChainA_e knew at once. The list handed over belongs to the
// state and is deleted with it right after the callback returns.
void deliver_collected(void *opaque)
{
    auto *stat = static_cast<fwFetchCRLsStat *>(opaque);
    stat->callback(stat->rc, nullptr, stat->level, stat->crls, stat->opaque);
    delete stat;
}

// What the first pass of fwFetchCRLChain_no_grace keeps for the second.
struct NoGraceContext {
    NoGraceContext(fwRootCA *root, const fwCerts &chain, int certificateIsCA, fwFetchCRLChain_done callback,
                   void *opaque, const ValidateParams &params, int timeout_ms)
        : root(fwSharePKobj(root)), chain(chain), certificateIsCA(certificateIsCA), callback(callback),
          opaque(opaque), params(params), timeout_ms(timeout_ms)
    {}
    NoGraceContext(const NoGraceContext &) = delete;
    NoGraceContext &operator=(const NoGraceContext &) = delete;

    fwPKobjPtr<fwRootCA> root; // a reference of its own
    fwCerts chain;
    int certificateIsCA;
    fwFetchCRLChain_done callback;
    void *opaque;
    ValidateParams params;
    int timeout_ms;
};

} // namespace

fwFetchCRLsStat::fwFetchCRLsStat(const fwCRLs *list, fwFetchCRLChain_done callback, void *opaque,
                                 fwd_env *env)
    : crls(list != nullptr ? new fwCRLs(*list) : new fwCRLs(4)), opaque(opaque), callback(callback), env(env)
{}

fwFetchCRLsStat::~fwFetchCRLsStat()
{
    delete crls;
}

// A failure met while the start call runs is stored, a later one overwriting it, and collection
// goes on; a failure after the start answers at once with its level. A good CRL joins the state's
// list, and during the start the caller's list too.
void fwFetchCRLChain_cb(int reason, fwCRL *crl, long, void *token)
{
    auto *own = static_cast<ChainToken *>(token);
    fwFetchCRLsStat *stat = own->stat;
    int L = own->level;
    delete own;
    // Level L is bit L of pending: level 2 is bit value 4.
    stat->pending &= ~(1u << L);
    if (stat->callback != nullptr) {
        if (reason != fwVALIDATE_OK) {
            if (stat->starting) {
                // Found inside its start call: kept like a failure found at
                // once, and the collection goes on.
                stat->rc = reason;
                stat->level = L;
            } else {
                answer(stat, reason, L);
            }
        } else if (crl != nullptr) {
            signed__add_shared(*stat->crls, crl);
            if (stat->starting && stat->caller_crls != nullptr)
                signed__add_shared(*stat->caller_crls, crl);
        }
    }
    if (stat->callback != nullptr && stat->pending == 0 && !stat->starting)
        answer(stat, stat->rc, stat->level);
    free_if_idle(stat);
}

// An open request is answered with fwVALIDATE_CRL_FETCH_FAILED and level -1; the state stays for
// the fetches still pending.
void fwFetchCRLChain_timeout(void *opaque)
{
    auto *stat = static_cast<fwFetchCRLsStat *>(opaque);
    stat->timer = false;
    if (stat->callback == nullptr) {
        REVOKE_DEBUG("fwFetchCRLChain_timeout: already canceled?");
        return;
    }
    REVOKE_DEBUG("fwFetchCRLChain_timeout");
    answer(stat, fwVALIDATE_CRL_FETCH_FAILED, -1);
}

// Walks from the top pair down to the leaf: level L checks chain[L] against its issuer chain[L+1],
// so a chain whose Top() is 3 checks levels 2, 1 and 0. Without a callback only a synchronous
// result is given: the failure of the lowest failing level.
int fwFetchCRLChain_e(fwd_env *env, fwRootCA *root, const fwCerts *chain, fwCRLs *crls, int certificateIsCA,
                      int *level, fwFetchCRLChain_done callback, void *opaque, const ValidateParams *params,
                      int timeout_ms)
{
    int own_level = -1;
    if (level == nullptr)
        level = &own_level;
    *level = -1;
    if (env == nullptr)
        env = g_env;
    if (root == nullptr || crls == nullptr || revoke__check_chain(chain, level) != 0)
        return fwVALIDATE_BAD_INPUT;

    fwFetchCRLsStat *stat = nullptr;
    if (callback != nullptr) {
        stat = new (std::nothrow) fwFetchCRLsStat(crls, callback, opaque, env);
        if (stat == nullptr) {
            REVOKE_DEBUG("fwFetchCRLChain_e: operator new failed");
            return fwVALIDATE_INTERNAL;
        }
        // While starting, completions that fire inside a fetch call neither answer nor free the
        // state.
        stat->starting = true;
        stat->caller_crls = crls;
    }
    int result = fwVALIDATE_OK;
    for (int L = chain->Top() - 1; L >= 0; --L) {
        fwCert *issuer = chain->Get(L + 1);
        fwCert *subject = chain->Get(L);
        ChainToken *token = stat != nullptr ? new ChainToken{stat, L} : nullptr;
        if (stat != nullptr)
            stat->pending |= 1u << L;
        fwCRL *crl = nullptr;
        int reason = fwVALIDATE_CRL_NOT_RETRIEVED;
        // Only the leaf uses certificateIsCA; every level above 0 is checked as a CA. A return of
        // 1 means a CRL was found at once, and 3 means the fetch went asynchronous and keeps the
        // token.
        int rc =
            fwFetchCRL_e_With_Reason(env, &crl, nullptr, subject, L > 0 ? 1 : certificateIsCA, issuer, root,
                                     params, stat != nullptr ? fwFetchCRLChain_cb : nullptr, token, &reason);
        // A fetch that will not call back gives its token and pending bit back here.
        if (rc != 3) {
            delete token;
            if (stat != nullptr)
                stat->pending &= ~(1u << L);
        }
        if (rc == 1) {
            // The caller's list takes the cache's reference; the state's
            // list holds one of its own.
            if (stat != nullptr)
                signed__add_shared(*stat->crls, crl);
            crls->Add(crl);
        } else if (rc != 3) {
            if (rc != 0)
                REVOKE_DEBUG("fwFetchCRLsForChain: unknown return from fwfetchCRL %d", rc);
            result = reason;
            *level = L;
        }
    }
    if (stat == nullptr)
        return result;

    stat->starting = false;
    stat->caller_crls = nullptr;
    // Nothing is pending, so the answer is returned now and the callback is never called. A
    // failure stored by a completion during the start counts only if the loop found none.
    if (stat->pending == 0) {
        if (result == fwVALIDATE_OK && stat->rc != fwVALIDATE_OK) {
            result = stat->rc;
            *level = stat->level;
        }
        delete stat;
        return result;
    }
    // Goes asynchronous when the loop found no failure or one that fwValidateRevocation_Shortfall
    // accepts. That failure is kept as the answer unless a completion already stored one. The
    // timeout is armed only for a positive timeout_ms.
    if (result == fwVALIDATE_OK || fwValidateRevocation_Shortfall(result)) {
        if (result != fwVALIDATE_OK && stat->rc == fwVALIDATE_OK) {
            stat->rc = result;
            stat->level = *level;
        }
        if (timeout_ms > 0) {
            T_event_sched_e(env, timeout_ms, fwFetchCRLChain_timeout, stat);
            stat->timer = true;
        }
        // The level of the answer comes with the callback.
        *level = -1;
        return fwVALIDATE_ASYNC;
    }
    // Any other failure is returned now. With the callback cleared, the pending completions only
    // clean up, and the last of them frees the state.
    stat->callback = nullptr;
    return result;
}

int fwFetchCRLChain(fwRootCA *root, const fwCerts *chain, fwCRLs *crls, int certificateIsCA, int *level,
                    fwFetchCRLChain_done callback, void *opaque, const ValidateParams *params, int timeout_ms)
{
    return fwFetchCRLChain_e(g_env, root, chain, crls, certificateIsCA, level, callback, opaque, params,
                             timeout_ms);
}

// Answers through the callback unless it is null. A result known at once is scheduled with no
// delay to deliver_collected, with the CRLs found.
int fwFetchCRLChainA_e(fwd_env *env, fwRootCA *root, const fwCerts *chain, int certificateIsCA,
                       fwFetchCRLChain_done callback, void *opaque, const ValidateParams *params,
                       int timeout_ms)
{
    if (callback == nullptr)
        return fwVALIDATE_BAD_INPUT;
    if (env == nullptr)
        env = g_env;
    fwCRLs found(4);
    int level = -1;
    int rc = fwFetchCRLChain_e(env, root, chain, &found, certificateIsCA, &level, callback, opaque, params,
                               timeout_ms);
    if (rc == fwVALIDATE_ASYNC)
        return fwVALIDATE_ASYNC;
    // Whatever the CRL mode, an answer known at once still reaches the
    // callback: the caller was promised one.
    auto *stat = new fwFetchCRLsStat(&found, callback, opaque, env);
    stat->rc = rc;
    stat->level = level;
    T_event_sched_e(env, 0, deliver_collected, stat);
    return fwVALIDATE_ASYNC;
}

int fwFetchCRLChainA(fwRootCA *root, const fwCerts *chain, int certificateIsCA, fwFetchCRLChain_done callback,
                     void *opaque, const ValidateParams *params, int timeout_ms)
{
    return fwFetchCRLChainA_e(g_env, root, chain, certificateIsCA, callback, opaque, params, timeout_ms);
}

// On failure the fetch runs again with the caller's own params; a synchronous answer of that run
// is given here with its local list. The context is deleted either way.
void fwFetchCrlChain_no_grace_cb(int result, const char *, int level, fwCRLs *crls, void *opaque)
{
    static const char fn[] = "fwFetchCrlChain_no_grace_cb";
    auto *context = static_cast<NoGraceContext *>(opaque);
    if (context == nullptr) {
        REVOKE_DEBUG("%s: opaque is NULL", fn);
        return;
    }
    REVOKE_DEBUG("%s: called", fn);
    if (result == fwVALIDATE_OK) {
        REVOKE_DEBUG("%s: calling callback", fn);
        context->callback(result, nullptr, level, crls, context->opaque);
    } else {
        REVOKE_DEBUG("%s: trying to fetch CRL Chain with original params", fn);
        fwCRLs second(4);
        int second_level = -1;
        int rc = fwFetchCRLChain_e(g_env, context->root.get(), &context->chain, &second,
                                   context->certificateIsCA, &second_level, context->callback,
                                   context->opaque, &context->params, context->timeout_ms);
        if (rc != fwVALIDATE_ASYNC) {
            REVOKE_DEBUG("%s: found crl chain, calling callback", fn);
            context->callback(rc, nullptr, second_level, &second, context->opaque);
        }
    }
    delete context;
}

// Fetches first with no start or end grace, keeping only the caller's size-validation setting. A
// failed callback answer retries with the caller's params; a result known at once is returned as
// it stands, with no retry.
int fwFetchCRLChain_no_grace(fwRootCA *root, const fwCerts *chain, fwCRLs *crls, int certificateIsCA,
                             int *level, fwFetchCRLChain_done callback, void *opaque,
                             const ValidateParams *params, int timeout_ms)
{
    static const char fn[] = "fwFetchCRLChain_no_grace";
    REVOKE_DEBUG("%s: entering", fn);
    if (root == nullptr || chain == nullptr || callback == nullptr)
        return fwVALIDATE_BAD_INPUT;
    ValidateParams defaults;
    const ValidateParams &given = params != nullptr ? *params : defaults;
    ValidateParams strict;
    strict.Set_crl_start_grace(0);
    strict.Set_crl_end_grace(0);
    strict.Set_crl_size_validation(given.CRL_size_validation());
    auto *context = new NoGraceContext(root, *chain, certificateIsCA, callback, opaque, given, timeout_ms);
    int rc = fwFetchCRLChain_e(g_env, root, chain, crls, certificateIsCA, level, fwFetchCrlChain_no_grace_cb,
                               context, &strict, timeout_ms);
    if (rc != fwVALIDATE_ASYNC)
        delete context;
    return rc;
}
