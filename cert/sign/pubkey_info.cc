// The SubjectPublicKeyInfo of a key object.
#include <openssl/crypto.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>

#include "base/debug/debug_gate.h"
#include "base/set/fwobj.h"
#include "cert/sign/pubkey_info.h"
#include "crypto/util/ossl_owner.h"

#define PKINFO_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// The curve number of an ECDSA key, read from its set form (member "curve",
// integer "NID"): the point of the public DER does not name its curve.
// NID_undef when the key gives no set or the set no curve.
static int key_curve(fwPubKey &key)
{
    fwset *set = nullptr;
    if (key.Export(FW_PK_FORMAT_SET, &set, FW_PK_SET_FORM_SIZE) < 0 || !set)
        return NID_undef;
    int nid = NID_undef;
    fwset *curve = fwobj_getobj(set, "curve", 0);
    if (!curve || !fwobj_getint(curve, "NID", &nid))
        nid = NID_undef;
    fwobj_destroy(set);
    return nid;
}

X509_PUBKEY *fwPubKey2PublicKeyInfo(fwPubKey &key)
{
    int len = key.Export(FW_PK_FORMAT_PUBLIC_DER, nullptr, 0);
    if (len < 1) {
        PKINFO_DEBUG("fwPubKey2PublicKeyInfo: the key gives no public DER (%d)", len);
        return nullptr;
    }
    OsslBytes<unsigned char> der(static_cast<unsigned char *>(OPENSSL_malloc(static_cast<size_t>(len))));
    if (!der || (len = key.Export(FW_PK_FORMAT_PUBLIC_DER, der.get(), len)) < 1) {
        PKINFO_DEBUG("fwPubKey2PublicKeyInfo: cannot export the public DER");
        return nullptr;
    }
    int algorithm = NID_rsaEncryption;
    int param_type = V_ASN1_NULL;
    void *param = nullptr;
    if (key.algorithm() == FW_PK_ALG_ECDSA) {
        int curve = key_curve(key);
        ASN1_OBJECT *curve_oid = curve == NID_undef ? nullptr : OBJ_nid2obj(curve);
        if (!curve_oid || OBJ_length(curve_oid) == 0) {
            PKINFO_DEBUG("fwPubKey2PublicKeyInfo: the key names no curve (%d)", curve);
            return nullptr;
        }
        algorithm = NID_X9_62_id_ecPublicKey;
        param_type = V_ASN1_OBJECT;
        param = curve_oid;
    }
    // The BIT STRING takes the bytes over, 8 bits to the byte.
    OsslPtr<X509_PUBKEY> info(X509_PUBKEY_new());
    if (!info ||
        X509_PUBKEY_set0_param(info.get(), OBJ_nid2obj(algorithm), param_type, param, der.get(), len) != 1) {
        PKINFO_DEBUG("fwPubKey2PublicKeyInfo: cannot build the public key info");
        return nullptr;
    }
    der.release(); // the key info holds the bytes now
    return info.release();
}
