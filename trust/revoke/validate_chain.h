// The one validation of a chain against its trusted root CA: path,
// signatures, the end entity's name constraints and revocation, in that
// order, each step run when the caller selects it; the first step that
// does not return 0 ends the validation with its result. Every caller
// validates through it, so that a step cannot be dropped from the chain
// of checks by hand: the steps themselves are internal to the layer.
#pragma once

#include "cert/x509/fwCerts.h"
#include "runtime/loop/events.h"
#include "trust/holder/fwRootCA.h"
#include "trust/validate/ValidateParams.h"
#include "trust/validate/fwValidationRC.h"

// The steps of a validation, as bits.
enum fwValCerts_step : int {
    fwValCerts_PATH = 1,
    fwValCerts_SIGNATURES = 2,
    fwValCerts_REVOCATION = 4,
    fwValCerts_NAME_CONSTRAINTS = 8,
};

// One validation: what to check and what it found.
struct fwChainCheck {
    // The chain, end entity at index 0, and the root CA it ends in; the
    // name-constraint and revocation steps need the root CA.
    fwRootCA *root = nullptr;
    const fwCerts *chain = nullptr;
    const ValidateParams *params = nullptr; // null: the defaults
    int steps = 0;                          // fwValCerts_step bits
    // The revocation step's answer when it has to fetch first: on env's
    // loop (null: the default environment), through the callback; without
    // a callback nothing is fetched.
    fwd_env *env = nullptr;
    fwValidation_cb callback = nullptr;
    void *opaque = nullptr;

    // The level a failure refers to, -1 on success. The expiries of the
    // path and of the revocation answer; a step that does not run, or fails
    // before it knows them, leaves them as they were.
    int level = -1;
    long path_expiry = -1;
    long rev_expiry = -1;
    // The step whose result was returned (-1 pending revocation included),
    // 0 when every selected step passed or none could start.
    int failed_step = 0;
};

// 0, -1 (revocation data is being fetched; the callback brings the final
// result), or the failure code of the first failing step. -1000 without
// a chain, or without a root CA when a step needs one.
int fwValidateChain(fwChainCheck &check);
