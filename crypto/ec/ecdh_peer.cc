// hvECDH: the peer's public value.
#include "crypto/ec/hvECDH.h"
#include "crypto/ec/internal/ec_debug.h"
#include "crypto/ec/internal/ec_key_api.h"

#include <utility>

// Takes X || Y with each half bits / 4 / 2 bytes, e.g. 96 bytes split 48 + 48 for group 20. A bad
// size, null value or uninitialised object returns 0 without touching error_. Without an own key
// it fails with ECDH_ERR_STAGE. Success moves the object to ECDH_STAGE_PEER and clears the error.
int hvECDH::setPeerPublic(const unsigned char *value, unsigned int len)
{
    static const char who[] = "hvECDH::setPeerPublic";
    if (stage_ < ECDH_STAGE_INIT || len != bits_ / 4 || !value) {
        EC_TOPIC("%s: size of input is incorrect (%u != %u)", who, len, bits_ / 4);
        return 0;
    }
    if (stage_ < ECDH_STAGE_KEY || !key_) {
        EC_TOPIC("%s: Called when stage is %u. This is not valid.", who, static_cast<unsigned>(stage_));
        return fail(ECDH_ERR_STAGE);
    }
    const EC_GROUP *group = eckey__group(key_.get());
    // len equals bits_ / 4 here, so each half is exactly one coordinate: 32 bytes for P-256.
    int half = static_cast<int>(len / 2);
    OsslPtr<BIGNUM> x(BN_bin2bn(value, half, nullptr));
    OsslPtr<BIGNUM> y(BN_bin2bn(value + half, half, nullptr));
    OsslPtr<EC_POINT> point(EC_POINT_new(group));
    if (!x || !y || !point) {
        EC_TOPIC("%s: failed converting buffer to bignum pair", who);
        return fail(ECDH_ERR_ALLOC);
    }
    if (!EC_POINT_set_affine_coordinates(group, point.get(), x.get(), y.get(), nullptr) ||
        EC_POINT_is_at_infinity(group, point.get()) ||
        EC_POINT_is_on_curve(group, point.get(), nullptr) != 1) {
        // Whatever the own key pair: a point off the curve would leak the
        // private key through invalid-curve attacks.
        EC_TOPIC("%s: Peer point is at infinity or not on curve", who);
        return fail(ECDH_ERR_CONVERT);
    }
    // The new point replaces any earlier peer point, which its owner frees.
    peer_ = std::move(point);
    EC_TOPIC("%s: Stored public key of peer", who);
    stage_ = ECDH_STAGE_PEER;
    error_ = ECDH_ERR_NONE;
    return 1;
}
