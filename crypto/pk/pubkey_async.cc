// The asynchronous operations of a kind that has no asynchronous path: the
// synchronous operation runs at once and its result is dropped; the callback
// then hears -1 from the event loop, never from inside the call.
#include <new>

#include "crypto/pk/fwPubKey.h"
#include "crypto/pk/internal/pk_callback.h"
#include "crypto/pk/internal/pk_debug.h"
#include "runtime/loop/events.h"

// Every record holds a callback: the operations refuse to start without one.
static void report_failure(void *arg)
{
    pk__callback_record *record = static_cast<pk__callback_record *>(arg);
    record->cb(record->opaque, -1, nullptr, 0, nullptr);
    delete record;
}

static int report_later(fwd_env *env, fwPubKeyCB cb, void *opaque)
{
    pk__callback_record *record = new (std::nothrow) pk__callback_record{opaque, cb};
    if (!record)
        return FW_PK_FAILED;
    T_event_sched_e(env, 0, report_failure, record);
    return 0;
}

int fwPubKey_imp_vc::EncryptA(fwPKop_type mode, const unsigned char *in, int inLen, unsigned char *out,
                              int outLen, fwPubKeyCB cb, void *opaque, fwd_env *env)
{
    if (!cb) {
        PK_DEBUG("%s: No callback given", "fwPubKey_imp::EncryptA");
        return FW_PK_FAILED;
    }
    Encrypt(mode, in, inLen, out, outLen);
    return report_later(env, cb, opaque);
}

int fwPubKey_imp_vc::DecryptA(fwPKop_type mode, const unsigned char *in, int inLen, unsigned char *out,
                              int outLen, fwPubKeyCB cb, void *opaque, fwd_env *env)
{
    if (!cb) {
        PK_DEBUG("%s: No callback given", "fwPubKey_imp::DecryptA");
        return FW_PK_FAILED;
    }
    Decrypt(mode, in, inLen, out, outLen);
    return report_later(env, cb, opaque);
}

int fwPubKey_imp_vc::VerifyA(fwPKop_type mode, fw_md_type md, const unsigned char *data, int dataLen,
                             const unsigned char *sig, int sigLen, fwPubKeyCB cb, void *opaque, fwd_env *env)
{
    if (!cb) {
        PK_DEBUG("%s: No callback given", "fwPubKey_imp::VerifyA");
        return FW_PK_FAILED;
    }
    Verify(mode, md, data, dataLen, sig, sigLen);
    return report_later(env, cb, opaque);
}
