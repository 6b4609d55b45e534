// The one validation of a chain: its steps in their fixed order.
#include "trust/revoke/validate_chain.h"

#include "trust/revoke/internal/revoke_int.h"
#include "trust/revoke/revocation_check.h"
#include "trust/validate/internal/validation_steps.h"

namespace {

// The revocation step's time-out.
constexpr int kChainRevocationTimeoutMs = 60000;

// A failing step's result, with the step noted.
int step_failed(fwChainCheck &check, int step, int rc)
{
    // Notes the step bit behind the returned code, so a caller can tell a pending revocation (-1
    // with fwValCerts_REVOCATION) from a failure in another step.
    check.failed_step = step;
    return rc;
}

} // namespace

// Runs the selected steps in fixed order; the first nonzero result returns at once, including -1
// pending from revocation, so later steps never run.
int fwValidateChain(fwChainCheck &check)
{
    // Reset first so that a reused check does not carry an earlier run's level or failed step.
    check.level = -1;
    check.failed_step = 0;
    if (check.chain == nullptr) {
        REVOKE_DEBUG("fwValidateChain: no chain to validate");
        return fwVALIDATE_BAD_INPUT;
    }
    // Checked before any step runs, so a missing root fails with failed_step 0 rather than after
    // path and signatures have passed.
    if (check.root == nullptr && (check.steps & (fwValCerts_NAME_CONSTRAINTS | fwValCerts_REVOCATION)) != 0) {
        REVOKE_DEBUG("fwValidateChain: no root CA for the name constraints or revocation");
        return fwVALIDATE_BAD_INPUT;
    }
    ValidateParams defaults;
    // A null params makes every step use one default-constructed ValidateParams.
    const ValidateParams &params = check.params != nullptr ? *check.params : defaults;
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
    // The end entity is passed as not a CA; with a callback, a fetch makes this return -1 and the
    // final answer comes through check.callback within 60000 ms.
    if ((check.steps & fwValCerts_REVOCATION) != 0) {
        int rc =
            fwValidateRevocation_e(check.env, check.root, check.chain, 0, &check.level, &check.rev_expiry,
                                   &params, check.callback, check.opaque, kChainRevocationTimeoutMs);
        if (rc != fwVALIDATE_OK)
            return step_failed(check, fwValCerts_REVOCATION, rc);
    }
    // A passing step may still have written check.level, so it is reset so that success always
    // reports -1.
    check.level = -1;
    return fwVALIDATE_OK;
}
