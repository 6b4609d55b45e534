// ECDSA keys to and from their attribute-set form.
#include <openssl/obj_mac.h>

#include "base/set/fwobj.h"
#include "crypto/ec/ec_cache.h"
#include "crypto/ec/internal/ec_key_api.h"
#include "crypto/ec/internal/ec_octets.h"
#include "crypto/ecdsa/hvECDSA.h"
#include "crypto/ecdsa/internal/ecdsa_debug.h"
#include "crypto/pk/fwBN.h"
#include "crypto/util/ossl_owner.h"

// Longest point the set form holds.
enum { MAX_POINT_BYTES = 300 };

// Keys whose signature or encoded point would exceed MAX_POINT_BYTES are refused, so any set made
// here fits hvECDSA_from_set's fixed buffer. A P-521 point, 1 + 2 * 66 = 133 bytes, fits.
fwset *hvECDSA_to_set(const EC_KEY *key)
{
    static const char who[] = "hvECDSA_to_set";
    const EC_GROUP *group = eckey__group(key);
    if (!group || !eckey__public(key) || eckey__sig_size(key) > MAX_POINT_BYTES) {
        ECDSA_DEBUG("%s: no key", who);
        return nullptr;
    }
    hvBinBuf point;
    if (hvEC_point_to_buf(group, eckey__public(key), point) != 0 || point.Len() > MAX_POINT_BYTES) {
        ECDSA_DEBUG("%s: could not convert point to octets", who);
        return nullptr;
    }
    fwset *set = fwobj_new("");
    if (!set)
        return nullptr;
    int nid = EC_GROUP_get_curve_name(group);
    // A key on an unnamed group gets no "curve" entry, and hvECDSA_from_set refuses a set without
    // one.
    if (nid != NID_undef) {
        fwset *curve = fwobj_getobj(set, "curve", 1);
        fwobj_putint(curve, "NID", nid);
        if (hvECDSA_curve_comment(nid))
            fwobj_put(curve, "comment", hvECDSA_curve_comment(nid));
    }
    fwobj_putbinary(set, "public", point.Data(), static_cast<int>(point.Len()));
    // The private part is written only when the key has one. A failure destroys the partly built
    // set, so the caller never gets a key without its private half.
    if (eckey__private(key) && fwBN2SetValue(set, "private", eckey__private(key)) != 0) {
        ECDSA_DEBUG("%s: cannot store the private key", who);
        fwobj_destroy(set);
        return nullptr;
    }
    return set;
}

// Needs the curve NID and the public octets; the private value is optional, so a set from a public
// key gives a public-only key.
EC_KEY *hvECDSA_from_set(fwset *set)
{
    static const char who[] = "hvECDSA_from_set";
    fwset *curve = set ? fwobj_getobj(set, "curve", 0) : nullptr;
    int nid = 0;
    if (!curve || !fwobj_getint(curve, "NID", &nid)) {
        ECDSA_DEBUG("%s: Curve information or public key not present in set", who);
        return nullptr;
    }
    unsigned char octets[MAX_POINT_BYTES];
    // At most MAX_POINT_BYTES are read; a length below 1 means the entry is missing or empty.
    int len = fwobj_getbinary(set, "public", octets, sizeof octets);
    if (len < 1) {
        ECDSA_DEBUG("%s: Did not find public key octets in set", who);
        return nullptr;
    }
    OsslPtr<EC_KEY> key(EC_KEY_by_nid_with_precompute(nid));
    if (!key) {
        ECDSA_DEBUG("%s: failed to allocate EC_KEY for nid=%d", who, nid);
        return nullptr;
    }
    // The public point is set before the private value, so a set whose point is not on the named
    // curve is refused before any private value is read.
    if (!ec__set_public_octets(key.get(), octets, static_cast<size_t>(len))) {
        ECDSA_DEBUG("%s: could not convert public key octets", who);
        return nullptr;
    }
    OsslSecretBN priv(fwSetValue2BN(set, "private"));
    if (priv && !eckey__set_private(key.get(), priv.get())) {
        ECDSA_DEBUG("%s: could not take the private key", who);
        return nullptr;
    }
    return key.release();
}
