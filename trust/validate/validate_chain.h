// The one validation of a chain against its trusted root CA: path,
// signatures, the end entity's name constraints and revocation, in that
// order, each step run when the caller's options select it; the first step
// that does not return 0 ends the validation with its result. Every caller
// validates through it (the one-call forms of chain_validate.h fill its
// options), so that a step cannot be dropped from the chain of checks by
// hand: the path, signature and name-constraint steps are internal to the
// layer (validate/internal/validation_steps.h), and so is the revocation
// step as a validation runs it (revoke/internal/revocation_step.h). The
// revocation check alone stays an entry of the library
// (revoke/revocation_check.h), for callers that ask about revocation
// only.
#pragma once

#include "cert/crl/fwCRLs.h"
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

// How the revocation step answers when revocation data has to be fetched.
enum fwValCerts_answer : int {
    // -1 from the call, the final answer through the callback; an answer
    // known at once is returned.
    fwValCerts_ANSWER_PENDING = 0,
    // Every answer, known at once or not, through the callback on a later
    // turn of the loop; the call returns -1 (-1000 without a callback).
    fwValCerts_ANSWER_LATER = 1,
    // The result is what the CRL cache
    // holds now, nothing fetched; when that leaves the answer open (a CRL
    // missing, out of date or pending) and there is a callback, the
    // revocation data is fetched in the same call and the fetched answer
    // kept in `fetched`, or, while pending, brought by the callback. For a
    // check that must decide now but may learn more before it has to act.
    fwValCerts_ANSWER_CACHED_NOW = 2,
};

// One validation: what to check and what it found.
struct fwChainCheck {
    // The chain, end entity at index 0, and the root CA it ends in; the
    // name-constraint and revocation steps and the CRLs below need the
    // root CA.
    fwRootCA *root = nullptr;
    const fwCerts *chain = nullptr;
    bool needs_root = false;                // true: no root CA is refused whatever the steps
    const ValidateParams *params = nullptr; // null: the defaults
    int steps = 0;                          // fwValCerts_step bits
    // CRLs that came with the chain: put into the temporary CRL cache under
    // the root CA's CRL time-out before any step runs.
    const fwCRLs *crls = nullptr;
    // The revocation step's answer when it has to fetch first: on env's
    // loop (null: the default environment), through the callback; without
    // a callback nothing is fetched.
    fwd_env *env = nullptr;
    fwValidation_cb callback = nullptr;
    void *opaque = nullptr;
    int answer = fwValCerts_ANSWER_PENDING; // fwValCerts_answer
    // Where a failure's long text goes (emptied first); none when null.
    char *text = nullptr;
    int text_len = 0;

    // The level a failure refers to, -1 on success. The expiries of the
    // path and of the revocation answer; a step that does not run, or fails
    // before it knows them, leaves them as they were.
    int level = -1;
    long path_expiry = -1;
    long rev_expiry = -1;
    // The step whose result was returned (-1 pending revocation included),
    // 0 when every selected step passed or none could start.
    int failed_step = 0;
    // fwValCerts_ANSWER_CACHED_NOW: the revocation step's answer with what
    // it fetched in the call, -1 while the callback has yet to bring it;
    // the step's result itself when the cache settled it (0 when the step
    // did not run).
    int fetched = 0;
};

// 0, -1 (revocation data is being fetched; the callback brings the final
// result), or the failure code of the first failing step. -1000 without
// a chain, or without a root CA when a step or the CRLs need one.
int fwValidateChain(fwChainCheck &check);
