// hvECDH: groups, initialisation, fixed key pairs and destruction.
#include <openssl/obj_mac.h>

#include <cstring>

#include "crypto/ec/ec_cache.h"
#include "crypto/ec/hvECDH.h"
#include "crypto/ec/internal/ec_debug.h"
#include "crypto/ec/internal/ec_key_api.h"

// Pairs one accepted name with the IKE group number it selects; several names select the same
// group.
struct GroupName {
    const char *name;
    unsigned int group;
};

// Only groups 19 and 20 appear, so a name can only yield 19, 20 or the 0 of no match. Matching is
// exact and case-sensitive, so "p-256" or "P256" finds nothing.
static const GroupName group_names[] = {
    {"Group 19", 19},
    {"Group 19 (256-bit random ECP group)", 19},
    {"NIST Prime-Curve P-256", 19},
    {"P-256", 19},
    {"secp256r1", 19},
    {"Group 20", 20},
    {"Group 20 (384-bit random ECP group)", 20},
    {"NIST Prime-Curve P-384", 20},
    {"P-384", 20},
};

// The group number of a name; 0 for none.
static unsigned int group_by_name(const char *name)
{
    // A null name matches no entry, so the loop ends and 0 is returned, which initialize turns
    // into the invalid stage.
    for (const GroupName &known : group_names)
        if (name && strcmp(name, known.name) == 0)
            return known.group;
    return 0;
}

hvECDH::hvECDH(unsigned int group)
{
    initialize(group);
}

hvECDH::hvECDH(const char *name)
{
    // An unknown or null name gives group 0, which leaves the object at ECDH_STAGE_INVALID with
    // ECDH_ERR_GROUP.
    initialize(group_by_name(name));
}

// Everything is cleared first, so calling initialize again on a used object drops its key, secret,
// peer point and callback. bits_ fixes the IKE public value's length at bits_ / 4 bytes: 64 for
// group 19 and 96 for group 20.
void hvECDH::initialize(unsigned int group)
{
    static const char who[] = "hvECDH::initialize";
    // The key and secret are released before the new group is set, so no key material from an
    // earlier group survives into the new state.
    release_key();
    release_secret();
    peer_.reset();
    cb_ = nullptr;
    opaque_ = nullptr;
    error_ = ECDH_ERR_NONE;
    if (group == 19 || group == 20) {
        nid_ = group == 19 ? NID_X9_62_prime256v1 : NID_secp384r1;
        bits_ = group == 19 ? 256 : 384;
        stage_ = ECDH_STAGE_INIT;
        EC_TOPIC("%s: Initialized with group %u at address %p", who, group, static_cast<void *>(this));
        return;
    }
    EC_TOPIC("%s: Got group number %u, which is invalid", who, group);
    nid_ = 0;
    bits_ = 0;
    stage_ = ECDH_STAGE_INVALID;
    error_ = ECDH_ERR_GROUP;
}

// The number a hexadecimal text holds, in an owner of type Owner; empty
// when the text holds none.
template <class Owner> static Owner bn_from_hex(const char *hex)
{
    // When the text is null or holds no hex digit, bn stays null and the owner comes back empty,
    // which the constructor's checks treat as failure.
    BIGNUM *bn = nullptr;
    BN_hex2bn(&bn, hex);
    return Owner(bn);
}

// The object reaches the key stage only when all three texts parse, X and Y give a point on the
// group and the library's full key check passes.
hvECDH::hvECDH(unsigned int group, const char *priv_hex, const char *x_hex, const char *y_hex)
{
    static const char who[] = "hvECDH::hvECDH";
    initialize(group);
    // An invalid group leaves the stage and ECDH_ERR_GROUP exactly as initialize set them.
    if (stage_ < ECDH_STAGE_INIT) {
        EC_TOPIC("%s: stage=%u", who, static_cast<unsigned>(stage_));
        return;
    }
    key_.reset(EC_KEY_by_nid_with_precompute(nid_));
    if (!key_) {
        EC_TOPIC("%s: could not get group for NID %u", who, static_cast<unsigned>(nid_));
        fail(ECDH_ERR_ALLOC);
        return;
    }
    OsslSecretBN priv = bn_from_hex<OsslSecretBN>(priv_hex);
    OsslPtr<BIGNUM> x = bn_from_hex<OsslPtr<BIGNUM>>(x_hex);
    OsslPtr<BIGNUM> y = bn_from_hex<OsslPtr<BIGNUM>>(y_hex);
    OsslPtr<EC_POINT> point(EC_POINT_new(eckey__group(key_.get())));
    // The && chain stops at the first failure, so no later call sees a null number or point.
    // eckey__check is last because it needs both halves in place to show they belong together.
    bool ok =
        priv && x && y && point &&
        EC_POINT_set_affine_coordinates(eckey__group(key_.get()), point.get(), x.get(), y.get(), nullptr) &&
        eckey__set_private(key_.get(), priv.get()) && eckey__set_public(key_.get(), point.get()) &&
        eckey__check(key_.get());
    if (!ok) {
        EC_TOPIC("%s: the key pair given is not valid", who);
        // Dropping the key removes a half-set pair; the stage stays at ECDH_STAGE_INIT, so
        // getPrivate and getGroup keep returning null.
        release_key();
        fail(ECDH_ERR_CONVERT);
        return;
    }
    stage_ = ECDH_STAGE_KEY;
}

hvECDH::~hvECDH()
{
    release_key();
    release_secret();
    EC_TOPIC("~hvECDH: Deleted %p", static_cast<void *>(this));
}

// The cached DER and the semi-ephemeral flag both describe the key, so they go with it.
void hvECDH::release_key()
{
    key_.reset();
    key_der_.Clear();
    semi_ephemeral_ = false;
}

void hvECDH::release_secret()
{
    // A sensitive buffer is wiped and unlocked before it is freed.
    secret_.Clear();
}

// Returns false, so bool callers can write return fail(code); in the int methods this becomes 0.
bool hvECDH::fail(int code)
{
    error_ = code;
    return false;
}

// Below the key stage there is no key, so null is returned instead of asking a null key.
const BIGNUM *hvECDH::getPrivate()
{
    return stage_ >= ECDH_STAGE_KEY ? eckey__private(key_.get()) : nullptr;
}

const EC_GROUP *hvECDH::getGroup()
{
    return stage_ >= ECDH_STAGE_KEY ? eckey__group(key_.get()) : nullptr;
}

void hvECDH::get_cb_and_opaque(fwPubKeyCB *cb, void **opaque) const
{
    *cb = cb_;
    *opaque = opaque_;
}

// The pointer is cut to its low 32 bits for the %08x field, so on a 64-bit build the upper half is
// not shown.
void ECerr(const void *where, unsigned int number)
{
    EC_TOPIC("%s: <%08x, %08x>", "ECerr", static_cast<unsigned>(reinterpret_cast<uintptr_t>(where)), number);
}
