// The library's software RSA key: a key kind of the public-key model over
// an RSA key of the TLS library, and the entry points through which the
// rest of the library imports, generates and exports RSA keys.
#pragma once

#include <openssl/evp.h>

#include "crypto/pk/fwPubKey.h"
#include "crypto/util/ossl_owner.h"

struct fwset;

class hvSRSA_imp : public fwPubKey_imp_vc {
public:
    // Takes over the key (null: a key that is not OK).
    explicit hvSRSA_imp(EVP_PKEY *key);
    ~hvSRSA_imp() override;

    int algorithm() override { return FW_PK_ALG_RSA; }
    // The key exists and has a modulus.
    int OK() override;
    // 0x559 with the private exponent, 0x150 without, 0 when not OK.
    int Flags() override;
    int Encrypt(fwPKop_type mode, const unsigned char *in, int inLen, unsigned char *out,
                int outLen) override;
    int Decrypt(fwPKop_type mode, const unsigned char *in, int inLen, unsigned char *out,
                int outLen) override;
    int Sign(fwPKop_type mode, fw_md_type md, const unsigned char *in, int inLen, unsigned char *out,
             int outLen) override;
    int Verify(fwPKop_type mode, fw_md_type md, const unsigned char *data, int dataLen,
               const unsigned char *sig, int sigLen) override;
    int Export(fwPK_Format format, void *dest, int size) override;
    int GetLen(fwPK_Len_Type type) override;
    const char *ClassName() override { return "hvSRSA_imp"; }
    void Herror() override;

    // Bits of the modulus (0 without a key), its bytes, and whether the
    // private exponent is there.
    int Nbits();
    int Nbytes() { return (Nbits() + 7) / 8; }
    bool HasPrivate() { return private_; }

private:
    OsslPtr<EVP_PKEY> key_;
    bool private_;
};

class hvSRSA : public fwPubKey {
public:
    // A new key from hvGenRSA.
    hvSRSA(int bits, int exponent);
    // A key imported from a form: 1 and 2 are PKCS#1 DER, 0 the set itself
    // (data is the fwset, len FW_PK_SET_FORM_SIZE). Not OK when it fails.
    hvSRSA(fwPK_Format format, const void *data, int len);
};

// Replaceable routines that make RSA keys, each with an opaque context.
// The defaults make hvSRSA keys and give null for a key that is not OK. A
// routine returns a new reference, the caller's.
using fwImportRSAKey_func = fwPubKey *(*)(void *context, fwPK_Format format, const void *data, int len);
using fwGenRSAKey_func = fwPubKey *(*)(void *context, int bits, int exponent);

// Installs a routine; null puts the default back and clears the context.
void fwSetImportRSAKey_func(fwImportRSAKey_func func, void *context);
void fwSetGenRSAKey_func(fwGenRSAKey_func func, void *context);
// True while the default import routine is installed.
bool fwIsSW_RSA();

// A new key from the installed import routine, the caller's; or null.
fwPubKey *fwImportRSAKey(fwPK_Format format, const void *data, int len);
// A new key, the caller's, from the installed generation routine (exponent
// 3 asks for 17), checked with a signature round trip; null when there is
// none or it fails the check (which in FIPS mode restarts the machine).
fwPubKey *fwGenerateRSA(int bits, int exponent);
// A new RSA key of the TLS library made from the key's private (priv set)
// or public DER, with one reference for the caller; null on failure.
EVP_PKEY *fwExportRSAKey(fwPubKey *key, int priv);
// The key's set form, or one made from its public DER; null on failure.
fwset *fwExportRSAKey_to_Set(fwPubKey *key);
// A key from either set form: the key's own (through the import routine,
// else through its "pkcs8"), or the flat form of big-endian binary
// attributes "public" and "modulus". Null when neither gives one.
fwPubKey *fwImportRSAKey_from_Set(fwset *set);
