// Key derivation, password-based ciphers and the MAC of PKCS#12 files.
//
// Keys come from PKCS12_key_gen_uni over the library's own password form,
// never from the TLS library's password-taking calls: those make the form
// from the UTF-16 of a UTF-8 password, so a password with bytes from 0x80 on
// that happen to be valid UTF-8 would give other keys than the byte form.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include <memory>
#include <mutex>

#include "base/util/secret_bytes.h"
#include "crypto/md/hv_md.h"
#include "crypto/rand/fwrand.h"
#include "crypto/util/ossl_owner.h"
#include "trust/p12/internal/p12_asn.h"
#include "trust/p12/internal/p12_pbe.h"

namespace {

// The password-based encryption algorithms the library knows; every row
// derives its key and IV with SHA-1.
struct PbeRow {
    int nid;
    const char *cipher;
    int key_len;
    int iv_len;
};

const PbeRow kPbeRows[] = {
    {NID_pbe_WithSHA1And40BitRC2_CBC, "RC2-40-CBC", 5, 8},
    {NID_pbe_WithSHA1And128BitRC2_CBC, "RC2-CBC", 16, 8},
    {NID_pbe_WithSHA1And3_Key_TripleDES_CBC, "DES-EDE3-CBC", 24, 8},
    {NID_pbe_WithSHA1And128BitRC4, "RC4", 16, 0},
    {NID_pbe_WithSHA1And40BitRC4, "RC4-40", 5, 0},
    {NID_pbe_WithSHA1And2_Key_TripleDES_CBC, "DES-EDE-CBC", 16, 8},
};

const PbeRow *pbe_row(int nid)
{
    for (const PbeRow &row : kPbeRows)
        if (row.nid == nid)
            return &row;
    return nullptr;
}

} // namespace

OSSL_LIB_CTX *p12__libctx()
{
    static OSSL_LIB_CTX *ctx = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        OsslPtr<OSSL_LIB_CTX> made(OSSL_LIB_CTX_new());
        if (!made || !OSSL_PROVIDER_load(made.get(), "default")) {
            P12_DEBUG("p12__libctx: cannot load the default provider");
            return;
        }
        // Without it RC2 and RC4 files fail to decrypt; triple DES still works.
        if (!OSSL_PROVIDER_load(made.get(), "legacy"))
            P12_DEBUG("p12__libctx: cannot load the legacy provider");
        ctx = made.release(); // kept for the life of the process
    });
    return ctx;
}

int p12__iterations(const ASN1_INTEGER *value)
{
    if (!value)
        return 1;
    long count = ASN1_INTEGER_get(value);
    if (count < 1 || count > P12_MAX_ITERATIONS)
        return -1;
    return static_cast<int>(count);
}

int p12__derive(const hvBinBuf &pass, const unsigned char *salt, int salt_len, int id, int iterations,
                unsigned char *out, int n)
{
    OSSL_LIB_CTX *ctx = p12__libctx();
    if (!ctx || pass.IsEmpty() || salt_len < 0 || iterations < 1)
        return -1;
    // The call takes non-const pointers but writes through neither.
    int ok = PKCS12_key_gen_uni_ex(const_cast<unsigned char *>(pass.Data()), static_cast<int>(pass.Len()),
                                   const_cast<unsigned char *>(salt), salt_len, id, iterations, n, out,
                                   EVP_sha1(), ctx, nullptr);
    return ok == 1 ? 0 : -1;
}

int p12__mac(const hvBinBuf &pass, const unsigned char *salt, int salt_len, int iterations,
             const unsigned char *data, int len, unsigned char *mac)
{
    hvSecret key(P12_MAC_LEN);
    if (p12__derive(pass, salt, salt_len, P12_MAC_ID, iterations, key.data(), int(key.size())) != 0)
        return -1;
    int n = hv_md_hmac(data, static_cast<unsigned>(len), key.data(), unsigned(key.size()), mac, P12_MAC_LEN,
                       FW_MD_SHA1);
    return n == P12_MAC_LEN ? 0 : -2;
}

int p12__pbe_crypt(const X509_ALGOR *alg, const hvBinBuf &pass, const unsigned char *in, int len,
                   bool encrypt, hvBinBuf &out)
{
    static const char who[] = "p12__pbe_crypt";
    const ASN1_OBJECT *oid = nullptr;
    int ptype = 0;
    const void *pval = nullptr;
    X509_ALGOR_get0(&oid, &ptype, &pval, alg);
    const PbeRow *row = pbe_row(OBJ_obj2nid(oid));
    if (!row) {
        P12_DEBUG("%s: unknown encryption algorithm", who);
        return -1;
    }
    if (ptype != V_ASN1_SEQUENCE || !pval || len < 0 || (len > 0 && !in)) {
        P12_DEBUG("%s: no parameters", who);
        return -1;
    }
    const ASN1_STRING *params = static_cast<const ASN1_STRING *>(pval);
    OsslPtr<PBEPARAM> pbe(static_cast<PBEPARAM *>(
        p12__d2i_whole(ASN1_ITEM_rptr(PBEPARAM), ASN1_STRING_get0_data(params), ASN1_STRING_length(params))));
    int iterations = pbe ? p12__iterations(pbe->iter) : -1;
    // The key and the IV both derive from the password.
    hvSecret key(24);
    hvSecret iv(8);
    bool derived = iterations > 0 &&
                   p12__derive(pass, pbe->salt->data, pbe->salt->length, P12_KEY_ID, iterations, key.data(),
                               row->key_len) == 0 &&
                   (row->iv_len == 0 || p12__derive(pass, pbe->salt->data, pbe->salt->length, P12_IV_ID,
                                                    iterations, iv.data(), row->iv_len) == 0);
    pbe.reset();
    if (!derived) {
        P12_DEBUG("%s: bad parameters or key derivation failed", who);
        return -1;
    }
    OsslPtr<EVP_CIPHER> cipher(EVP_CIPHER_fetch(p12__libctx(), row->cipher, nullptr));
    OsslPtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
    int block = cipher ? EVP_CIPHER_get_block_size(cipher.get()) : 0;
    hvBinBuf result(static_cast<uint32_t>(len) + static_cast<uint32_t>(block));
    result.SetSensitive(1);
    int written = 0;
    int last = 0;
    bool ok = cipher && ctx && EVP_CIPHER_get_key_length(cipher.get()) == row->key_len &&
              EVP_CipherInit_ex2(ctx.get(), cipher.get(), key.data(), row->iv_len ? iv.data() : nullptr,
                                 encrypt ? 1 : 0, nullptr) == 1 &&
              EVP_CipherUpdate(ctx.get(), result.Data(), &written, in, len) == 1 &&
              EVP_CipherFinal_ex(ctx.get(), result.Data() + written, &last) == 1;
    key.clear();
    iv.clear();
    if (!ok) {
        P12_DEBUG("%s: %s failed with %s", who, encrypt ? "encryption" : "decryption", row->cipher);
        return -1;
    }
    result.Set(static_cast<uint32_t>(written + last));
    out.SetSensitive(1);
    out.Set(result);
    return 0;
}

int p12__pbe_set(X509_ALGOR *alg, int nid, int iterations)
{
    unsigned char salt[P12_SALT_LEN];
    if (!pbe_row(nid) || fwrand_gen(salt, sizeof salt) != 0) {
        P12_DEBUG("p12__pbe_set: no algorithm %d or no salt", nid);
        return -1;
    }
    return PKCS5_pbe_set0_algor(alg, nid, iterations, salt, sizeof salt) == 1 ? 0 : -1;
}
