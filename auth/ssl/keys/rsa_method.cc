// The RSA method "PKCS#1 RSA fwPubKey": the TLS library's RSA operations on
// an own key handed to the key object that holds it. The TLS library's RSA
// object carries only the public numbers and a counted reference to the
// key object in its own data slot; the method's finish entry releases the
// reference before the library frees the object.
//
// The RSA method table is the TLS library's old interface: it is the only
// one through which a key that is not the library's own can sign in a
// handshake.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "auth/ssl/keys/hvxssl_rsa_method.h"

#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <mutex>
#include <vector>

#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "crypto/pk/fwPKobj.h"
#include "crypto/pk/fwPubKey.h"
#include "crypto/rsa/hvSRSA.h"
#include "crypto/util/ossl_legacy_owner.h"

// The TLS library hands a private encryption the whole DigestInfo (or
// TLS 1.0's MD5 and SHA-1 pair): the key signs it as it is, so the digest
// type names none.
static constexpr fw_md_type kNoDigest = static_cast<fw_md_type>(4);

namespace {

struct Method {
    RSA_METHOD *meth = nullptr;
    int key_index = -1;
};

fwPubKey *key_of(const RSA *rsa, int index)
{
    return rsa ? static_cast<fwPubKey *>(RSA_get_ex_data(rsa, index)) : nullptr;
}

int modulus_len(const RSA *rsa)
{
    const BIGNUM *n = nullptr;
    RSA_get0_key(rsa, &n, nullptr, nullptr);
    return n ? (BN_num_bits(n) + 7) / 8 : 0;
}

const Method &method();

// The key object of an operation, or null when the operation cannot be
// done: no object or key, or a padding the key objects do not do (they
// pad PKCS#1 v1.5 themselves, so handing them input for another padding
// would give a wrong result instead of a refusal).
fwPubKey *usable_key(const char *who, const RSA *rsa, int padding)
{
    fwPubKey *key = key_of(rsa, method().key_index);
    if (!key) {
        SSL_DEBUG("%s: no RSA object or key", who);
        return nullptr;
    }
    if (padding != RSA_PKCS1_PADDING) {
        SSL_DEBUG("%s: padding %d is not supported", who, padding);
        return nullptr;
    }
    return key;
}

int pub_enc(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding)
{
    fwPubKey *key = usable_key("fw_rsa_pub_enc", rsa, padding);
    if (!key)
        return -1;
    int len = modulus_len(rsa);
    int rc = key->Encrypt(FW_PKOP_RAW, from, flen, to, len);
    return rc < 0 ? -1 : len;
}

// Recovering a signature needs only the public numbers, and the key
// objects verify without giving the recovered block back: the library's
// own public operation on an exported public key does it.
int pub_dec(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding)
{
    fwPubKey *key = usable_key("fw_rsa_pub_dec", rsa, padding);
    if (!key)
        return -1;
    OsslPtr<EVP_PKEY> pub(fwExportRSAKey(key, 0));
    OsslPtr<EVP_PKEY_CTX> ctx(pub ? EVP_PKEY_CTX_new_from_pkey(hvxssl__libctx(), pub.get(), hvxssl__propq())
                                  : nullptr);
    size_t out_len = static_cast<size_t>(modulus_len(rsa));
    if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_verify_recover(ctx.get(), to, &out_len, from, static_cast<size_t>(flen)) != 1)
        return -1;
    return static_cast<int>(out_len);
}

int priv_enc(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding)
{
    fwPubKey *key = usable_key("fw_rsa_priv_enc", rsa, padding);
    if (!key)
        return -1;
    int len = modulus_len(rsa);
    int rc = key->Sign(FW_PKOP_RAW, kNoDigest, from, flen, to, len);
    if (rc < 0) {
        SSL_DEBUG("fw_rsa_priv_enc: the key refused to sign: %d", rc);
        return -1;
    }
    return len;
}

// The key's negative results are its own codes; the TLS library reads
// anything below 0 as a failure, so it gets -1.
int priv_dec(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding)
{
    fwPubKey *key = usable_key("fw_rsa_priv_dec", rsa, padding);
    if (!key)
        return -1;
    int rc = key->Decrypt(FW_PKOP_RAW, from, flen, to, modulus_len(rsa));
    return rc < 0 ? -1 : rc;
}

// The private numbers are never in the object: the library must not fall
// back to its own arithmetic.
int no_rsa_mod_exp(BIGNUM *, const BIGNUM *, RSA *, BN_CTX *)
{
    TD_ERROR_LINE(0, "using null rsa_mod_exp  function");
    return -1;
}

int no_bn_mod_exp(BIGNUM *, const BIGNUM *, const BIGNUM *, const BIGNUM *, BN_CTX *, BN_MONT_CTX *)
{
    TD_ERROR_LINE(0, "using null bn_mod_exp  function");
    return -1;
}

int init(RSA *)
{
    return 1;
}

int finish(RSA *rsa)
{
    int index = method().key_index;
    if (fwPubKey *key = key_of(rsa, index)) {
        RSA_set_ex_data(rsa, index, nullptr);
        // The TLS library calls this entry to drop the slot's reference: no owner holds it.
        fwFreePubKey(key);
    }
    return 0;
}

// Made once and kept for the process: every key made here points to it.
const Method &method()
{
    static const Method made = [] {
        Method m;
        m.key_index = RSA_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
        OsslPtr<RSA_METHOD> meth(RSA_meth_new("PKCS#1 RSA fwPubKey", 0));
        RSA_METHOD *table = meth.get();
        if (table && RSA_meth_set_pub_enc(table, pub_enc) == 1 && RSA_meth_set_pub_dec(table, pub_dec) == 1 &&
            RSA_meth_set_priv_enc(table, priv_enc) == 1 && RSA_meth_set_priv_dec(table, priv_dec) == 1 &&
            RSA_meth_set_mod_exp(table, no_rsa_mod_exp) == 1 &&
            RSA_meth_set_bn_mod_exp(table, no_bn_mod_exp) == 1 && RSA_meth_set_init(table, init) == 1 &&
            RSA_meth_set_finish(table, finish) == 1)
            m.meth = meth.release(); // kept for the process
        return m;
    }();
    return made;
}

// The modulus and public exponent of the key's PKCS#1 RSAPublicKey.
RSA *public_numbers(fwPubKey *key)
{
    int len = key->Export(FW_PK_FORMAT_PUBLIC_DER, nullptr, 0);
    if (len < 1)
        return nullptr;
    std::vector<unsigned char> der(static_cast<size_t>(len));
    len = key->Export(FW_PK_FORMAT_PUBLIC_DER, der.data(), len);
    if (len < 1)
        return nullptr;
    const unsigned char *p = der.data();
    return d2i_RSAPublicKey(nullptr, &p, len);
}

} // namespace

EVP_PKEY *fw_newPkRSA(fwPubKey *key)
{
    static const char who[] = "fw_newPkRSA";
    if (!key)
        return nullptr;
    const Method &m = method();
    if (!m.meth || m.key_index < 0) {
        SSL_DEBUG("%s: no RSA method", who);
        return nullptr;
    }
    if (key->algorithm() != FW_PK_ALG_RSA) {
        SSL_DEBUG("%s: not an RSA key", who);
        return nullptr;
    }
    OsslPtr<RSA> rsa(public_numbers(key));
    OsslPtr<EVP_PKEY> pkey(rsa && RSA_set_method(rsa.get(), m.meth) == 1 ? EVP_PKEY_new() : nullptr);
    if (!pkey) {
        SSL_DEBUG("%s: cannot make the RSA object", who);
        return nullptr;
    }
    // The reference is stored before the key object takes the RSA object,
    // so that freeing either on a later failure releases it once.
    fwPKobjPtr<fwPubKey> kept = fwSharePKobj(key);
    if (RSA_set_ex_data(rsa.get(), m.key_index, kept.get()) != 1) {
        SSL_DEBUG("%s: cannot keep the key", who);
        return nullptr;
    }
    // The RSA object's slot holds the reference now; finish releases it.
    kept.release();
    if (EVP_PKEY_assign_RSA(pkey.get(), rsa.get()) != 1) {
        SSL_DEBUG("%s: cannot wrap the RSA object", who);
        return nullptr;
    }
    // The key object owns the RSA object now.
    rsa.release();
    return pkey.release();
}
