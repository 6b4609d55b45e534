// The one validation of a chain: its steps in their fixed order, as the
// options ask.
#include "trust/validate/validate_chain.h"

#include "trust/revoke/internal/revocation_step.h"
#include "trust/revoke/revocation_check.h"
#include "trust/validate/chain_validate.h"
#include "trust/validate/internal/validate_log.h"
#include "trust/validate/internal/validation_steps.h"

namespace {

// The revocation step's time-out.
constexpr int kChainRevocationTimeoutMs = 60000;

// A failing step's result, with the step noted.
int step_failed(fwChainCheck &check, int step, int rc)
{
    check.failed_step = step;
    return rc;
}

// The revocation step as the options ask for its answer: with
// fwValCerts_ANSWER_CACHED_NOW, the cache's answer, with what it lacked
// fetched in the same call and that answer kept apart.
int revocation_step(fwChainCheck &check, const ValidateParams &params)
{
    const bool cached_now = check.answer == fwValCerts_ANSWER_CACHED_NOW;
    return revoke__step(check.env, check.root, check.chain, 0, &check.level, &check.rev_expiry, &params,
                        check.callback, check.opaque, kChainRevocationTimeoutMs,
                        cached_now ? &check.fetched : nullptr);
}

int run_steps(fwChainCheck &check, const ValidateParams &params)
{
    if ((check.steps & fwValCerts_PATH) != 0) {
        int rc = fwValidatePath(check.chain, &check.level, &check.path_expiry, params);
        if (rc != fwVALIDATE_OK)
            return step_failed(check, fwValCerts_PATH, rc);
    }
    if ((check.steps & fwValCerts_SIGNATURES) != 0) {
        int rc = fwValidateSignatures(check.chain, &check.level);
        if (rc != fwVALIDATE_OK)
            return step_failed(check, fwValCerts_SIGNATURES, rc);
    }
    if ((check.steps & fwValCerts_NAME_CONSTRAINTS) != 0) {
        int rc = fwValidateNameConstraints(check.root, check.chain->Get(0));
        if (rc != fwVALIDATE_OK) {
            // The constraints are the end entity's.
            check.level = 0;
            return step_failed(check, fwValCerts_NAME_CONSTRAINTS, rc);
        }
    }
    if ((check.steps & fwValCerts_REVOCATION) != 0) {
        int rc = revocation_step(check, params);
        if (rc != fwVALIDATE_OK)
            return step_failed(check, fwValCerts_REVOCATION, rc);
    }
    check.level = -1;
    return fwVALIDATE_OK;
}

// The checks of the options and the steps, with the long text of a
// failure.
int validate(fwChainCheck &check)
{
    if (check.chain == nullptr) {
        VALIDATE_DEBUG("fwValidateChain: no chain to validate");
        return fwVALIDATE_BAD_INPUT;
    }
    const bool needs_root = check.needs_root || check.crls != nullptr ||
                            (check.steps & (fwValCerts_NAME_CONSTRAINTS | fwValCerts_REVOCATION)) != 0;
    if (check.root == nullptr && needs_root) {
        VALIDATE_DEBUG("fwValidateChain: no root CA");
        return fwVALIDATE_BAD_INPUT;
    }
    ValidateParams defaults;
    const ValidateParams &params = check.params != nullptr ? *check.params : defaults;
    if (check.crls != nullptr)
        fwCert_PushCRLs(check.crls, &params, check.root->CrlTimeout());
    VALIDATE_DEBUG("fwValidateChain: validating chain of len %d", check.chain->Count());

    int rc = run_steps(check, params);
    if (rc == fwVALIDATE_OK) {
        VALIDATE_DEBUG("fwValidateChain: validation OK");
    } else if (rc != fwVALIDATE_ASYNC && check.text != nullptr && check.text_len > 0) {
        fwCert_ValErrToStr(check.chain, rc, check.level, check.text, check.text_len);
        VALIDATE_DEBUG("fwValidateChain: %s", check.text);
    }
    return rc;
}

} // namespace

int fwValidateChain(fwChainCheck &check)
{
    check.level = -1;
    check.failed_step = 0;
    check.fetched = 0;
    if (check.text != nullptr && check.text_len > 0)
        check.text[0] = '\0';
    const bool later = check.answer == fwValCerts_ANSWER_LATER;
    if (later && check.callback == nullptr) {
        VALIDATE_DEBUG("fwValidateChain: no callback for an answer on a later turn");
        return fwVALIDATE_BAD_INPUT;
    }
    int rc = validate(check);
    if (!later || rc == fwVALIDATE_ASYNC)
        return rc;
    // Known at once, but the caller asked to hear it on a later turn, as a
    // fetched answer would come.
    fwd_env *env = check.env != nullptr ? check.env : g_env;
    return CallBackfwValidateRevocation(check.chain, rc, check.level, check.rev_expiry, check.callback,
                                        check.opaque, env);
}
