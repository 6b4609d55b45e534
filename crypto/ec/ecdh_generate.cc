// hvECDH: the own key pair and its public value.
#include "crypto/ec/ec_cache.h"
#include "crypto/ec/hvECDH.h"
#include "crypto/ec/internal/ec_debug.h"
#include "crypto/ec/internal/ec_key_api.h"
#include "crypto/ec/internal/ec_octets.h"
#include "crypto/util/ossl_owner.h"
#include "crypto/viru/viru.h"
#include "runtime/loop/events.h"

int hvECDH::generate()
{
    static const char who[] = "hvECDH::generate";
    if (stage_ < ECDH_STAGE_INIT) {
        EC_TOPIC("%s: called when stage=%u", who, static_cast<unsigned>(stage_));
        return fail(ECDH_ERR_NOT_INIT);
    }
    // A second call drops the earlier key before making a new one.
    if (key_) {
        EC_TOPIC("%s: already called for %p", who, static_cast<void *>(this));
        release_key();
    }
    bool reused = false;
    // The key may be shared with the semi-ephemeral cache; semi_ephemeral_ records whether the
    // cache was used.
    key_.reset(EC_KEY_new_semi_ephemeral(nid_, &reused));
    if (!key_) {
        EC_TOPIC("%s: Could not allocate EC_KEY", who);
        return fail(ECDH_ERR_ALLOC);
    }
    semi_ephemeral_ = reused;
    // When the daemon is used, the private key's DER is encoded once here so that derive can reuse
    // it.
    if (viru_should_use())
        ec__private_der(key_.get(), key_der_);
    // The stage moves to KEY; derive also needs the peer stage, which setPeerPublic sets.
    stage_ = ECDH_STAGE_KEY;
    error_ = ECDH_ERR_NONE;
    return 1;
}

extern "C" void call_hvecdh_generate(void *arg)
{
    auto *ecdh = static_cast<hvECDH *>(arg);
    bool ok = ecdh->generate();
    fwPubKeyCB cb;
    void *opaque;
    ecdh->get_cb_and_opaque(&cb, &opaque);
    if (!cb)
        return;
    // On success the callback gets the object itself as its data pointer, with a length of 0.
    if (ok)
        cb(opaque, 0, ecdh, 0, "");
    else
        cb(opaque, ecdh->error(), nullptr, 0, "");
}

int hvECDH::generateA(fwPubKeyCB cb, void *opaque)
{
    if (stage_ < ECDH_STAGE_INIT) {
        EC_TOPIC("%s: called when stage=%u", "hvECDH::generateA", static_cast<unsigned>(stage_));
        return fail(ECDH_ERR_NOT_INIT);
    }
    // The old key is released before scheduling, so getPublic fails until the scheduled generate
    // has run.
    release_key();
    cb_ = cb;
    opaque_ = opaque;
    T_event_sched(0, call_hvecdh_generate, this);
    return 1;
}

const EC_POINT *hvECDH::getPublic()
{
    static const char who[] = "hvECDH::getPublic";
    if (stage_ < ECDH_STAGE_KEY || !key_) {
        EC_TOPIC("%s: Called when stage is %u, key=%p. This is not valid.", who,
                 static_cast<unsigned>(stage_), static_cast<void *>(key_.get()));
        fail(ECDH_ERR_STAGE);
        return nullptr;
    }
    const EC_POINT *point = eckey__public(key_.get());
    if (!point) {
        // A key with no public point records an error, and the null point is returned.
        EC_TOPIC("%s: Generated key does not contain a public key", who);
        fail(ECDH_ERR_NO_PUBLIC);
    }
    return point;
}

int hvECDH::getPublic4IKE(unsigned char *buf, unsigned int size)
{
    static const char who[] = "hvECDH::getPublic4IKE";
    // The IKE form is two coordinates of bits_/8 bytes each: a 256-bit curve needs 64 bytes, with
    // x in the first 32 and y in the last 32.
    unsigned int need = bits_ / 4;
    if (!buf || size < need) {
        EC_TOPIC("%s: passed buffer is too small (%u < %u)", who, size, need);
        return 0;
    }
    const EC_POINT *point = getPublic();
    if (!point)
        return 0;
    OsslPtr<BIGNUM> x(BN_new());
    OsslPtr<BIGNUM> y(BN_new());
    // The value that fail returns becomes this call's result.
    if (!x || !y)
        return fail(ECDH_ERR_ALLOC);
    int half = static_cast<int>(need / 2);
    if (!EC_POINT_get_affine_coordinates(eckey__group(key_.get()), point, x.get(), y.get(), nullptr)) {
        EC_TOPIC("%s: error converting public key to bignum pair", who);
        return fail(ECDH_ERR_CONVERT);
    }
    // Each coordinate is left-padded to exactly half the size; one too long for its half makes
    // BN_bn2binpad return -1, which fails here.
    if (BN_bn2binpad(x.get(), buf, half) != half || BN_bn2binpad(y.get(), buf + half, half) != half) {
        EC_TOPIC("%s: failed converting bignum pair to buffer", who);
        return fail(ECDH_ERR_CONVERT);
    }
    return static_cast<int>(need);
}
