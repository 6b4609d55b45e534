// Revocation checks whose answer always comes through the callback, and
// the deferred call that delivers an answer known at once.
#include <string>

#include "trust/revoke/internal/revoke_int.h"
#include "trust/revoke/revocation_check.h"

namespace {

// An answer already known when the call is made, kept until the next loop turn.
struct DeferredVerdict {
    int result;
    int level;
    long expiry;
    fwValidation_cb callback;
    void *opaque;
};

void deliver_deferred(void *opaque)
{
    auto *d = static_cast<DeferredVerdict *>(opaque);
    // Copied and freed before the callback, so nothing the callback does can meet the heap copy.
    DeferredVerdict copy = *d;
    delete d;
    copy.callback(static_cast<fwValidationRC>(copy.result), nullptr, copy.level, copy.expiry, copy.opaque);
}

// CRL mode 2: the caller first hears -9866, then the final answer. The
// final answer may come before the loop turn that delivers -9866 (a
// fetcher answering at once on the same turn); it is held until then, so
// the caller always sees the two in that order.
struct Mode2Relay {
    fwValidation_cb callback = nullptr;
    void *opaque = nullptr;
    // Set once -9866 has reached the caller; until then a final answer is only stored.
    bool immediate_sent = false;
    bool final_held = false;
    int result = 0;
    std::string message;
    bool has_message = false;
    int level = 0;
    long expiry = -1;

    void deliver_final()
    {
        callback(static_cast<fwValidationRC>(result), has_message ? message.c_str() : nullptr, level, expiry,
                 opaque);
    }
};

// The text is copied because it may live in the check's state, which can be freed as soon as this
// callback returns.
void relay_final(fwValidationRC rc, const char *text, int level, long expiry, void *opaque)
{
    auto *relay = static_cast<Mode2Relay *>(opaque);
    relay->result = rc;
    relay->has_message = text != nullptr;
    relay->message = text != nullptr ? text : "";
    relay->level = level;
    relay->expiry = expiry;
    // The final answer came first: relay_immediate delivers it right after -9866 and frees the
    // relay.
    if (!relay->immediate_sent) {
        relay->final_held = true;
        return;
    }
    relay->deliver_final();
    delete relay;
}

void relay_immediate(void *opaque)
{
    auto *relay = static_cast<Mode2Relay *>(opaque);
    relay->immediate_sent = true;
    relay->callback(fwVALIDATE_CRL_IMMEDIATE, nullptr, 0, -1, relay->opaque);
    // Only one of relay_final and relay_immediate finds the other already done, so the relay is
    // freed exactly once.
    if (relay->final_held) {
        relay->deliver_final();
        delete relay;
    }
}

} // namespace

int CallBackfwValidateRevocation(const fwCerts *, int result, int level, long expiry,
                                 fwValidation_cb callback, void *opaque, fwd_env *env)
{
    if (callback == nullptr)
        return fwVALIDATE_BAD_INPUT;
    // A zero delay puts even an immediate result on the next loop turn.
    T_event_sched_e(env, 0, deliver_deferred, new DeferredVerdict{result, level, expiry, callback, opaque});
    return fwVALIDATE_ASYNC;
}

int fwValidateRevocationA_e(fwd_env *env, fwRootCA *root, const fwCerts *chain, int certificateIsCA,
                            const ValidateParams *params, fwValidation_cb callback, void *opaque,
                            int timeout_ms)
{
    if (callback == nullptr)
        return fwVALIDATE_BAD_INPUT;
    if (env == nullptr)
        env = g_env;
    int level = -1;
    long expiry = -1;
    bool mode2 = params != nullptr && params->CRL_validation() == 2;
    if (!mode2) {
        int rc = fwValidateRevocation_e(env, root, chain, certificateIsCA, &level, &expiry, params, callback,
                                        opaque, timeout_ms);
        // A result the check returned at once goes to the callback, so the return value is always
        // fwVALIDATE_ASYNC once a callback is given.
        if (rc != fwVALIDATE_ASYNC)
            CallBackfwValidateRevocation(chain, rc, level, expiry, callback, opaque, env);
        return fwVALIDATE_ASYNC;
    }
    auto *relay = new Mode2Relay;
    relay->callback = callback;
    relay->opaque = opaque;
    int rc = fwValidateRevocation_e(env, root, chain, certificateIsCA, &level, &expiry, params, relay_final,
                                    relay, timeout_ms);
    // When the check ended at once, no -9866 is sent; the caller gets only the final answer.
    if (rc == fwVALIDATE_ASYNC) {
        T_event_sched_e(env, 0, relay_immediate, relay);
        return fwVALIDATE_ASYNC;
    }
    delete relay;
    CallBackfwValidateRevocation(chain, rc, level, expiry, callback, opaque, env);
    return fwVALIDATE_ASYNC;
}

int fwValidateRevocationA(fwRootCA *root, const fwCerts *chain, int certificateIsCA,
                          const ValidateParams *params, fwValidation_cb callback, void *opaque,
                          int timeout_ms)
{
    // The environment argument of the _e form is always g_env here.
    return fwValidateRevocationA_e(g_env, root, chain, certificateIsCA, params, callback, opaque, timeout_ms);
}
