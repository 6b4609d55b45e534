// hvECDH: the shared secret.
#include <cstring>

#include "base/util/secret_bytes.h"
#include "crypto/ec/hvECDH.h"
#include "crypto/ec/internal/ec_debug.h"
#include "crypto/ec/internal/ec_key_api.h"
#include "crypto/ec/internal/ec_octets.h"
#include "crypto/viru/viru.h"
#include "runtime/loop/events.h"

// The secret from the offload daemon when it is in use and answers, else
// computed here; its length, or -1.
static int compute_key_wrapper(unsigned char *out, size_t len, const EC_POINT *peer, EC_KEY *key,
                               hvBinBuf &key_der, int nid)
{
    static const char who[] = "ECDH_compute_key_wrapper";
    // For the daemon, the private key's DER is taken from generate's saved copy when present,
    // otherwise it is encoded now.
    if (viru_should_use()) {
        hvBinBuf der;
        if (!key_der.IsEmpty())
            der.Set(key_der);
        else if (ec__private_der(key, der) != 0) {
            EC_ERROR("%s: hvECDH_to_buf failed", who);
            return -1;
        }
        hvBinBuf octets;
        if (hvEC_point_to_buf(eckey__group(key), peer, octets) != 0) {
            EC_ERROR("%s: hvEC_point_to_buf failed", who);
            return -1;
        }
        int result = -1;
        // Only a 0 return from the daemon call uses its result, which is returned as it stands;
        // any other return falls through to local computation.
        if (viru_ecdh_compute_key(static_cast<int>(len), out, static_cast<int>(octets.Len()), octets.Data(),
                                  static_cast<int>(der.Len()), der.Data(), nid, &result) == 0)
            return result;
    }
    return eckey__compute_dh(out, len, peer, key);
}

int hvECDH::derive()
{
    static const char who[] = "hvECDH::derive";
    if (stage_ < ECDH_STAGE_PEER || !key_ || !peer_) {
        EC_TOPIC("%s: Called when stage is %u. This is not valid.", who, static_cast<unsigned>(stage_));
        return fail(ECDH_ERR_NO_PEER);
    }
    // The secret length is the curve size in whole bytes: a 256-bit curve gives 32.
    unsigned int len = bits_ / 8;
    // Any earlier secret is released first, so a failed derive never leaves a stale one behind.
    release_secret();
    secret_.Set(len);
    secret_.SetSensitive(1);
    // A failed allocation shows up as a length different from the one requested.
    if (secret_.Len() != len) {
        EC_TOPIC("%s: allocation error allocating EC_POINT", who);
        return fail(ECDH_ERR_ALLOC);
    }
    int got = compute_key_wrapper(secret_.Data(), len, peer_.get(), key_.get(), key_der_, nid_);
    // The secret must fill exactly len bytes; a short or failed result is released and reported.
    if (got != static_cast<int>(len)) {
        EC_TOPIC("%s: derivation failed (%d != %u)", who, got, len);
        release_secret();
        return fail(ECDH_ERR_SECRET_LEN);
    }
    stage_ = ECDH_STAGE_SECRET;
    error_ = ECDH_ERR_NONE;
    return 1;
}

int hvECDH::getShared(unsigned char *buf, unsigned int size)
{
    static const char who[] = "hvECDH::getShared";
    unsigned int len = bits_ / 8;
    if (stage_ < ECDH_STAGE_SECRET || secret_.IsEmpty()) {
        EC_TOPIC("%s: Called when stage is %u. This is not valid.", who, static_cast<unsigned>(stage_));
        return fail(ECDH_ERR_NO_SECRET);
    }
    // A missing or short buffer returns 0 without setting an error, unlike the stage failure
    // above.
    if (!buf || size < len) {
        EC_TOPIC("%s: passed buffer is too small (%u < %u)", who, size, len);
        return 0;
    }
    memcpy(buf, secret_.Data(), len);
    return static_cast<int>(len);
}

extern "C" void call_hvecdh_derive(void *arg)
{
    auto *ecdh = static_cast<hvECDH *>(arg);
    // A secret longer than this 1024-byte buffer makes getShared return 0, and the callback then
    // reports an error.
    hvSecret secret(1024);
    int len = ecdh->derive() ? ecdh->getShared(secret.data(), unsigned(secret.size())) : 0;
    fwPubKeyCB cb;
    void *opaque;
    ecdh->get_cb_and_opaque(&cb, &opaque);
    if (cb) {
        // On success the callback gets status 0 and the secret bytes; otherwise it gets the
        // object's error code and no data.
        if (len > 0)
            cb(opaque, 0, secret.data(), len, "");
        else
            cb(opaque, ecdh->error(), nullptr, 0, "");
    }
}

int hvECDH::deriveA(const unsigned char *value, unsigned int len, fwPubKeyCB cb, void *opaque)
{
    // The peer value is set right away; if that fails, nothing is scheduled and the callback is
    // never stored or called.
    if (!setPeerPublic(value, len))
        return 0;
    cb_ = cb;
    opaque_ = opaque;
    // derive runs later from the event loop, so the object must outlive the scheduled call.
    T_event_sched(0, call_hvecdh_derive, this);
    return 1;
}
