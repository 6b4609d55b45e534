// ECDSA keys to and from their buffer forms, and key generation.
#include <openssl/crypto.h>
#include <openssl/obj_mac.h>

#include "crypto/ec/ec_cache.h"
#include "crypto/ec/internal/ec_key_api.h"
#include "crypto/ec/internal/ec_octets.h"
#include "crypto/ecdsa/hvECDSA.h"
#include "crypto/ecdsa/internal/ecdsa_debug.h"
#include "crypto/util/ossl_owner.h"

// Writes the private key as ECPrivateKey DER when priv is set, else the public point as
// uncompressed octets. Returns 0 or -1. nid is written only on success, and only when given.
int hvECDSA_to_buf(const EC_KEY *key, hvBinBuf &out, int priv, int *nid)
{
    const EC_GROUP *group = eckey__group(key);
    if (!group)
        return -1;
    int rc = priv ? ec__private_der(key, out) : hvEC_point_to_buf(group, eckey__public(key), out);
    if (rc != 0) {
        ECDSA_DEBUG("hvECDSA_to_buf: cannot encode the %s key", priv ? "private" : "public");
        return -1;
    }
    if (nid)
        *nid = EC_GROUP_get_curve_name(group);
    return 0;
}

// Returns a new key on curve nid, or null. A private key comes from DER, and a public key from
// point octets that must be a point of that group. The caller owns the result.
EC_KEY *hvECDSA_from_buf(const unsigned char *data, int len, int priv, int nid)
{
    static const char who[] = "hvECDSA_from_buf";
    if (!data || len < 1)
        return nullptr;
    OsslPtr<EC_KEY> key(EC_KEY_by_nid_with_precompute(nid));
    if (!key) {
        ECDSA_DEBUG("%s: no group for curve %d", who, nid);
        return nullptr;
    }
    bool ok;
    if (priv) {
        // Parameters inside the DER may name another curve than the one
        // given: such a key is refused.
        ok = eckey__read_private_der(key.get(), data, len) && eckey__group(key.get()) &&
             EC_GROUP_get_curve_name(eckey__group(key.get())) == nid;
    } else {
        ok = ec__set_public_octets(key.get(), data, static_cast<size_t>(len));
    }
    if (!ok) {
        ECDSA_DEBUG("%s: cannot decode the %s key on curve %d", who, priv ? "private" : "public", nid);
        return nullptr;
    }
    return key.release();
}

// The key is decoded only to test it and is freed when key goes out of scope. A private DER that
// yields no public point also counts as not OK.
bool hvECDSA_is_ok(const unsigned char *data, int len, int priv, int nid)
{
    OsslPtr<EC_KEY> key(hvECDSA_from_buf(data, len, priv, nid));
    return key && eckey__public(key.get());
}

// When no key exists for nid, key is null and release returns that null.
EC_KEY *hvGenECDSA(int nid)
{
    OsslPtr<EC_KEY> key(EC_KEY_by_nid_with_precompute(nid));
    if (key && !eckey__generate(key.get())) {
        ECDSA_DEBUG("hvGenECDSA: key-pair generation failed for curve %d", nid);
        return nullptr;
    }
    return key.release();
}

EC_KEY *hvGenECDSA(const char *curve)
{
    // A null or empty name defaults to prime256v1. A name outside the curve table gives nid 0 and
    // so null, without generating.
    int nid = curve && *curve ? hvECDSA_curve_nid(curve) : NID_X9_62_prime256v1;
    return nid ? hvGenECDSA(nid) : nullptr;
}
