// RSA keys of the TLS library to and from PKCS#1 DER and their numbers.
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "base/util/hvBinBuf.h"
#include "crypto/pkcs1/internal/pkcs1_internal.h"
#include "crypto/util/ossl_owner.h"

// Private keys select the key pair, so the type-specific encoder writes an RSAPrivateKey; public
// keys select only the public part, which is an RSAPublicKey.
static int selection_of(bool priv)
{
    return priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY;
}

int pkcs1__encode(EVP_PKEY *key, bool priv, hvBinBuf &out)
{
    if (!key)
        return -1;
    OsslPtr<OSSL_ENCODER_CTX> ctx(
        OSSL_ENCODER_CTX_new_for_pkey(key, selection_of(priv), "DER", "type-specific", nullptr));
    OsslSecretBytes der;
    size_t len = 0;
    // The mark and pop discard any errors the library queues during the attempt, so a failure here
    // leaves the thread's error queue as it was.
    ERR_set_mark();
    bool done = ctx && OSSL_ENCODER_CTX_get_num_encoders(ctx.get()) > 0 &&
                OSSL_ENCODER_to_data(ctx.get(), der.fill(), &len) == 1;
    ERR_pop_to_mark();
    if (!done || !der.took(static_cast<long long>(len)))
        return -1;
    if (priv)
        out.SetSensitive(1);
    out.Set(der.data(), static_cast<uint32_t>(der.size()));
    return 0;
}

EVP_PKEY *pkcs1__decode(const unsigned char *der, size_t len, bool priv)
{
    if (!der || len == 0)
        return nullptr;
    // Public keys go to the file's own parser rather than to the generic decoder.
    if (!priv)
        return pkcs1__decode_public(der, len);
    EVP_PKEY *decoded_key = nullptr;
    OsslPtr<OSSL_DECODER_CTX> ctx(OSSL_DECODER_CTX_new_for_pkey(&decoded_key, "DER", "type-specific", "RSA",
                                                                selection_of(priv), nullptr, nullptr));
    const unsigned char *data = der;
    size_t left = len;
    ERR_set_mark();
    // Requiring left to reach zero rejects trailing bytes after the key.
    bool decoded = ctx && OSSL_DECODER_from_data(ctx.get(), &data, &left) == 1 && left == 0;
    ERR_pop_to_mark();
    // The decoder sets decoded_key only on success; adopting it here frees it if the re-encode
    // check below rejects the key.
    OsslPtr<EVP_PKEY> key(decoded_key);
    if (!decoded)
        return nullptr;
    // The decoder also unwraps PKCS#8 and SubjectPublicKeyInfo, and reads
    // BER: only input that is the key's own PKCS#1 DER is taken.
    hvBinBuf again;
    // A long-form length, for example, decodes to the same key but re-encodes shorter, so the
    // length or byte comparison fails and the input is refused.
    if (pkcs1__encode(key.get(), priv, again) != 0 || again.Len() != len ||
        memcmp(again.Data(), der, len) != 0)
        return nullptr;
    return key.release();
}

namespace {
// The numbers as parameters of the TLS library, in buffers of our own that
// are wiped when released. A deque keeps each buffer in place while
// parameters point into it.
class number_params {
public:
    bool add(const char *name, const BIGNUM *bn)
    {
        int len = BN_num_bytes(bn);
        // A zero number has BN_num_bytes 0, so it still gets a one-byte buffer. BN_bn2nativepad
        // fills the whole buffer in native byte order, the order OSSL_PARAM_construct_BN reads.
        buffers_.emplace_back(static_cast<uint32_t>(len > 0 ? len : 1));
        hvBinBuf &buf = buffers_.back();
        buf.SetSensitive(1);
        if (BN_bn2nativepad(bn, buf.Data(), static_cast<int>(buf.Len())) < 0)
            return false;
        params_.push_back(OSSL_PARAM_construct_BN(name, buf.Data(), buf.Len()));
        return true;
    }
    OSSL_PARAM *get()
    {
        // The end marker is appended on each call, so call this once, after the last add; a later
        // push_back could also move the array the returned pointer refers to.
        params_.push_back(OSSL_PARAM_construct_end());
        return params_.data();
    }

private:
    std::deque<hvBinBuf> buffers_;
    std::vector<OSSL_PARAM> params_;
};
} // namespace

EVP_PKEY *pkcs1__from_numbers(const pkcs1__numbers &numbers)
{
    if (!numbers.n || !numbers.e)
        return nullptr;
    // The CRT values are passed only when all six are present; d alone gives a private key without
    // its factors.
    bool crt = numbers.d && numbers.p && numbers.q && numbers.dmp1 && numbers.dmq1 && numbers.iqmp;
    number_params params;
    bool ok = params.add(OSSL_PKEY_PARAM_RSA_N, numbers.n) && params.add(OSSL_PKEY_PARAM_RSA_E, numbers.e);
    if (ok && numbers.d)
        ok = params.add(OSSL_PKEY_PARAM_RSA_D, numbers.d);
    if (ok && crt)
        ok = params.add(OSSL_PKEY_PARAM_RSA_FACTOR1, numbers.p) &&
             params.add(OSSL_PKEY_PARAM_RSA_FACTOR2, numbers.q) &&
             params.add(OSSL_PKEY_PARAM_RSA_EXPONENT1, numbers.dmp1) &&
             params.add(OSSL_PKEY_PARAM_RSA_EXPONENT2, numbers.dmq1) &&
             params.add(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, numbers.iqmp);
    if (!ok)
        return nullptr;
    EVP_PKEY *key = nullptr;
    OsslPtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    ERR_set_mark();
    // The selection follows d: with d the parameters describe a key pair, without it only a public
    // key.
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, numbers.d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                          params.get()) != 1)
        key = nullptr;
    ERR_pop_to_mark();
    return key;
}

unsigned char *pkcs1__malloc_copy(const unsigned char *bytes, size_t len)
{
    // At least one byte is allocated, so a zero length still returns a non-null pointer that free
    // accepts; bytes is read only when len is positive.
    unsigned char *copy = static_cast<unsigned char *>(malloc(len > 0 ? len : 1));
    if (copy && len > 0)
        memcpy(copy, bytes, len);
    return copy;
}
