// The ECDSA key: making it, its sanity test, its forms and lengths.
#include <cstring>

#include "base/debug/debug.h"
#include "base/set/fwobj.h"
#include "crypto/ec/internal/ec_key_api.h"
#include "crypto/ecdsa/hvECDSA.h"
#include "crypto/ecdsa/internal/ecdsa_debug.h"
#include "crypto/pk/fwBN.h"
#include "crypto/util/ossl_owner.h"
#include "crypto/viru/viru.h"

// The DER forms decode through hvECDSA_from_buf, and the set form reads a fwset pointer passed as
// data. Any input refused here returns before test_if_ok, leaving key_ empty. After a decode,
// test_if_ok decides ok_, and cache_private_der keeps the DER only for an OK private key.
hvECDSA_imp::hvECDSA_imp(fwPK_Format format, const void *data, int len, int nid)
{
    if (!data || len <= 0) {
        ECDSA_DEBUG("%s: invalid buf or length: %d", "hvECDSA_imp::hvECDSA_imp", len);
        return;
    }
    if (format == FW_PK_FORMAT_PUBLIC_DER || format == FW_PK_FORMAT_PRIVATE_DER) {
        key_.reset(hvECDSA_from_buf(static_cast<const unsigned char *>(data), len,
                                    format == FW_PK_FORMAT_PRIVATE_DER, nid));
    } else if (format == FW_PK_FORMAT_SET) {
        if (len != FW_PK_SET_FORM_SIZE) {
            ECDSA_DEBUG("hvECDSA_imp: wrong pointer length %d", len);
            return;
        }
        // For the set form, data is the fwset pointer itself, not bytes, so len must equal the
        // size of that pointer form.
        key_.reset(hvECDSA_from_set(static_cast<fwset *>(const_cast<void *>(data))));
    } else {
        ECDSA_DEBUG("hvECDSA_imp: unsupported type to import: %d", static_cast<int>(format));
        return;
    }
    test_if_ok();
    cache_private_der();
}

// A key that fails the test is dropped, so a failed object holds no half-usable key and caches no
// DER.
hvECDSA_imp::hvECDSA_imp(int nid) : key_(hvGenECDSA(nid))
{
    test_if_ok();
    if (!ok_) {
        ECDSA_DEBUG("hvECDSA_imp: Error generating key-pair for curve %d", nid);
        key_.reset();
        return;
    }
    cache_private_der();
}

hvECDSA_imp::hvECDSA_imp(const char *curve) : key_(hvGenECDSA(curve))
{
    test_if_ok();
    if (!ok_) {
        ECDSA_DEBUG("hvECDSA_imp: Error generating key-pair for curve %s", curve ? curve : "(null)");
        key_.reset();
        return;
    }
    cache_private_der();
}

hvECDSA_imp::~hvECDSA_imp() = default;

// Keeps the private DER for the offload daemon, when it is in use.
void hvECDSA_imp::cache_private_der()
{
    // The cached DER lets ecdsa_op_wrapper skip encoding on every signature. If encoding fails,
    // der_ stays empty and signing encodes the key when it signs.
    if (ok_ && HasPrivate() && viru_should_use())
        hvECDSA_to_buf(key_.get(), der_, 1, nullptr);
}

void hvECDSA_imp::test_if_ok()
{
    static const char who[] = "hvECDSA_imp::test_if_ok";
    // ok_ is cleared first, so every early return below leaves the key marked unusable.
    ok_ = false;
    const EC_GROUP *group = eckey__group(key_.get());
    const EC_POINT *point = eckey__public(key_.get());
    if (!group || !point) {
        ECDSA_DEBUG("%s: no key, group or public point", who);
        return;
    }
    if (EC_POINT_is_at_infinity(group, point)) {
        ECDSA_DEBUG("%s: public key is the point at infinity", who);
        return;
    }
    // The point lies in the field and on the curve (the library refuses
    // any other when it decodes one); with a private key, the check also
    // shows that the two belong together. A key that fails is of no use.
    if (!eckey__check(key_.get())) {
        ECDSA_DEBUG("%s: EC_KEY_check_key failed.", who);
        return;
    }
    ok_ = true;
}

bool hvECDSA_imp::HasPrivate()
{
    return eckey__private(key_.get()) != nullptr;
}

// Bits of the group order, not the field: 256 for prime256v1, 521 for secp521r1. Returns 0 with no
// key.
int hvECDSA_imp::Nbits()
{
    const EC_GROUP *group = eckey__group(key_.get());
    return group ? EC_GROUP_order_bits(group) : 0;
}

int hvECDSA_imp::Flags()
{
    if (!ok_)
        return 0;
    // Returns 0 for an unusable key, and one of two fixed values depending on whether the private
    // part is present.
    return HasPrivate() ? 0x559 : 0x150;
}

int hvECDSA_imp::Encrypt(fwPKop_type, const unsigned char *, int, unsigned char *, int)
{
    ECDSA_DEBUG("hvECDSA_imp::Encrypt: ECDSA keys do not encrypt");
    return FW_PK_UNSUPPORTED;
}

int hvECDSA_imp::Decrypt(fwPKop_type, const unsigned char *, int, unsigned char *, int)
{
    ECDSA_DEBUG("hvECDSA_imp::Decrypt: ECDSA keys do not decrypt");
    return FW_PK_UNSUPPORTED;
}

// FW_PK_LEN_BLOCK is the largest DER signature the key can give, the buffer size Sign demands. EC
// keys have no modulus, so that type falls through to -1.
int hvECDSA_imp::GetLen(fwPK_Len_Type type)
{
    if (!ok_) {
        ECDSA_DEBUG("hvECDSA_imp::GetLen: no usable key");
        return -1;
    }
    switch (type) {
    case FW_PK_LEN_BITS:
        return Nbits();
    case FW_PK_LEN_BLOCK:
        return eckey__sig_size(key_.get());
    case FW_PK_LEN_MODULUS:
        break;
    }
    ECDSA_DEBUG("hvECDSA_imp::GetLen: length type %d not supported", static_cast<int>(type));
    return -1;
}

// For the DER forms, a null dest asks only for the length and gets it back. A buffer shorter than
// the encoding gets FW_PK_SHORT_OUTPUT, and nothing is copied. The set form stores a newly built
// fwset pointer into dest and returns 0.
int hvECDSA_imp::Export(fwPK_Format format, void *dest, int size)
{
    static const char who[] = "hvECDSA_imp::Export";
    if (!ok_) {
        ECDSA_DEBUG("%s: no usable key", who);
        return FW_PK_NO_KEY;
    }
    if (format == FW_PK_FORMAT_PUBLIC_DER || format == FW_PK_FORMAT_PRIVATE_DER) {
        hvBinBuf bytes;
        if (hvECDSA_to_buf(key_.get(), bytes, format == FW_PK_FORMAT_PRIVATE_DER, nullptr) != 0) {
            ECDSA_DEBUG("%s: cannot encode form %d", who, static_cast<int>(format));
            return FW_PK_BAD_ARG;
        }
        int len = static_cast<int>(bytes.Len());
        if (!dest)
            return len;
        if (size < len) {
            ECDSA_DEBUG("%s: %d bytes do not hold %d", who, size, len);
            return FW_PK_SHORT_OUTPUT;
        }
        memcpy(dest, bytes.Data(), bytes.Len());
        return len;
    }
    if (format == FW_PK_FORMAT_SET) {
        if (size != FW_PK_SET_FORM_SIZE) {
            ECDSA_DEBUG("%s: wrong pointer length %d", who, size);
            return FW_PK_BAD_ARG;
        }
        if (!dest) {
            ECDSA_DEBUG("%s: cannot assign to NULL pointer", who);
            return FW_PK_BAD_ARG;
        }
        fwset *set = hvECDSA_to_set(key_.get());
        if (!set) {
            ECDSA_DEBUG("%s: no set form", who);
            return FW_PK_NO_KEY;
        }
        *static_cast<fwset **>(dest) = set;
        return 0;
    }
    ECDSA_DEBUG("%s: %d not implemented", who, static_cast<int>(format));
    return FW_PK_UNSUPPORTED;
}

void hvECDSA_imp::Herror()
{
    hvECDSA_herror(key_.get());
}

// Prints nothing unless herror__gate allows it and the key has both a group and a public point.
// Then it prints the curve and the point's affine X and Y.
void hvECDSA_herror(const EC_KEY *key)
{
    const EC_GROUP *group = eckey__group(key);
    const EC_POINT *point = eckey__public(key);
    if (!herror__gate() || !group || !point)
        return;
    int nid = EC_GROUP_get_curve_name(group);
    if (hvECDSA_curve_comment(nid))
        ECDSA_DEBUG("ECDSA key from curve %d \"%s\"", nid, hvECDSA_curve_comment(nid));
    else
        ECDSA_DEBUG("ECDSA key from curve %d", nid);
    OsslPtr<BIGNUM> x(BN_new());
    OsslPtr<BIGNUM> y(BN_new());
    if (x && y && EC_POINT_get_affine_coordinates(group, point, x.get(), y.get(), nullptr)) {
        fwBN_herror(x.get(), "X");
        fwBN_herror(y.get(), "Y");
    }
}

// A key that fails OK() is not returned; the caller gets null instead.
fwPubKey *fwImportECDSAKey(fwPK_Format format, const void *data, int len, int nid)
{
    fwPKobjPtr<hvECDSA> key(new hvECDSA(format, data, len, nid));
    if (!key->OK()) {
        ECDSA_DEBUG("fwImportECDSAKey: the key is not OK");
        return nullptr;
    }
    return key.release();
}
