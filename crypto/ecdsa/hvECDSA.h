// The library's ECDSA key: a key kind of the public-key model over an EC
// key of the TLS library on the cached, precomputed curve groups. Keys are
// imported from buffers and sets, generated for a curve, exported, and
// sign and verify (offered first to the offload daemon).
//
// Curves: prime256v1 (415), secp384r1 (715) and secp521r1 (716) only.
// Buffer forms carry no curve: it travels beside them as a curve number.
//
// Two things callers must know. A precomputed kinv and r pair serves one
// signature only: signing twice with it gives away the private key. Modes
// 0 and 2 sign the DER DigestInfo of the digest, which the signature cuts
// to the bits of the group order; only the invalid-signature helper of the
// certificate code uses them.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>

#include "base/util/hvBinBuf.h"
#include "crypto/pk/fwPubKey.h"
#include "crypto/util/ossl_owner.h"

struct fwset;

class hvECDSA_imp : public fwPubKey_imp_vc {
public:
    // Imports form 1 (point octets), 2 (ECPrivateKey DER) or 0 (data is the
    // fwset, len FW_PK_SET_FORM_SIZE) on the curve; not OK when it fails.
    hvECDSA_imp(fwPK_Format format, const void *data, int len, int nid);
    // A new key pair on the curve, by number or by table name (null or
    // empty: prime256v1).
    explicit hvECDSA_imp(int nid);
    explicit hvECDSA_imp(const char *curve);
    ~hvECDSA_imp() override;

    int algorithm() override { return FW_PK_ALG_ECDSA; }
    int OK() override { return ok_; }
    // 0x559 with the private key, 0x150 without, 0 when not OK.
    int Flags() override;
    int Encrypt(fwPKop_type mode, const unsigned char *in, int inLen, unsigned char *out,
                int outLen) override;
    int Decrypt(fwPKop_type mode, const unsigned char *in, int inLen, unsigned char *out,
                int outLen) override;
    // Sign with no precomputed values.
    int Sign(fwPKop_type mode, fw_md_type md, const unsigned char *in, int inLen, unsigned char *out,
             int outLen) override;
    // Sign with a precomputed kinv and r (either may be null); a null output
    // asks for the largest signature size.
    virtual int Sign(fwPKop_type mode, fw_md_type md, const unsigned char *in, int inLen, unsigned char *out,
                     int outLen, const BIGNUM *kinv, const BIGNUM *r);
    // Checks the DER signature of the data as it is (mode and digest type
    // are not used): 0 valid, FW_PK_BAD invalid.
    int Verify(fwPKop_type mode, fw_md_type md, const unsigned char *data, int dataLen,
               const unsigned char *sig, int sigLen) override;
    int Export(fwPK_Format format, void *dest, int size) override;
    // FW_PK_LEN_BITS: bits of the group order; FW_PK_LEN_BLOCK: the largest
    // signature; -1 otherwise.
    int GetLen(fwPK_Len_Type type) override;
    const char *ClassName() override { return "hvECDSA"; }
    void Herror() override;

    bool HasPrivate();
    int Nbits();
    // Sets OK: the key, its group and public point exist, the point is not
    // at infinity, and the TLS library's key check passes.
    void test_if_ok();

    EC_KEY *Key() { return key_.get(); }

private:
    void cache_private_der();

    OsslPtr<EC_KEY> key_;
    bool ok_ = false;
    hvBinBuf der_; // the ECPrivateKey DER for the offload daemon
};

class hvECDSA : public fwPubKey {
public:
    hvECDSA(fwPK_Format format, const void *data, int len, int nid)
        : fwPubKey(new hvECDSA_imp(format, data, len, nid))
    {}
    explicit hvECDSA(int nid) : fwPubKey(new hvECDSA_imp(nid)) {}
    explicit hvECDSA(const char *curve) : fwPubKey(new hvECDSA_imp(curve)) {}

    using fwPubKey::Sign;
    int Sign(fwPKop_type mode, fw_md_type md, const unsigned char *in, int inLen, unsigned char *out,
             int outLen, const BIGNUM *kinv, const BIGNUM *r);
};

// The curves of the table: the name and comment of a curve number (null
// when not in the table) and the number of a name (0 when none).
const char *hvECDSA_curve_name(int nid);
const char *hvECDSA_curve_comment(int nid);
int hvECDSA_curve_nid(const char *name);

// The keys the calls below make are new references, the caller's.
// An imported key, or null when it is not OK.
fwPubKey *fwImportECDSAKey(fwPK_Format format, const void *data, int len, int nid);
// A new key pair on the cached group of the curve; null on failure.
EC_KEY *hvGenECDSA(int nid);
EC_KEY *hvGenECDSA(const char *curve);

// Form 2 (priv set) or 1 of the key into out, and its curve number; 0, or
// -1.
int hvECDSA_to_buf(const EC_KEY *key, hvBinBuf &out, int priv, int *nid);
// A new key from form 2 (priv set) or 1 on the curve's cached group; null
// on failure.
EC_KEY *hvECDSA_from_buf(const unsigned char *data, int len, int priv, int nid);
// Whether the data decodes to a key with a public point.
bool hvECDSA_is_ok(const unsigned char *data, int len, int priv, int nid);
// The set form: "curve" (with "NID" and the table's "comment"), "public"
// (uncompressed point octets) and, for a private key, "private"; null on
// failure.
fwset *hvECDSA_to_set(const EC_KEY *key);
EC_KEY *hvECDSA_from_set(fwset *set);
// The key in the debug log.
void hvECDSA_herror(const EC_KEY *key);

// Operations of ecdsa_op_wrapper.
enum : int { ECDSA_OP_SIGN = 0, ECDSA_OP_VERIFY = 1 };
// Signs (sig receives the signature, *sig_len its length) or verifies (sig
// and *sig_len are the signature) the data with the key; offered to the
// offload daemon when no precomputed values are given. Signing: 1 or 0;
// verifying: 1 valid, 0 invalid, -1 error.
int ecdsa_op_wrapper(int op, const unsigned char *data, int len, unsigned char *sig, int *sig_len,
                     const BIGNUM *kinv, const BIGNUM *r, EC_KEY *key, const hvBinBuf &cached_der);
