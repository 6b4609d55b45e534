// Reads arbitrary bytes as the DER of an RSAPublicKey through the checked
// parse of its two numbers, and compares it with the TLS library's own
// decoder: the parse takes exactly what the library decodes and encodes
// again to the same bytes, and gives the same modulus and exponent.
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "crypto/pkcs1/internal/pkcs1_internal.h"
#include "support/fuzz_quiet.h"

namespace {

// The library's reading of the bytes: decoded as a type-specific RSA public
// key, all bytes used, and encoded again to the same bytes.
EVP_PKEY *library_reading(const uint8_t *data, size_t size)
{
    EVP_PKEY *key = nullptr;
    OSSL_DECODER_CTX *dctx = OSSL_DECODER_CTX_new_for_pkey(&key, "DER", "type-specific", "RSA",
                                                           EVP_PKEY_PUBLIC_KEY, nullptr, nullptr);
    const unsigned char *at = data;
    size_t left = size;
    bool ok = dctx && OSSL_DECODER_from_data(dctx, &at, &left) == 1 && left == 0 && key;
    OSSL_DECODER_CTX_free(dctx);
    unsigned char *again = nullptr;
    size_t again_len = 0;
    if (ok) {
        OSSL_ENCODER_CTX *ectx =
            OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_PUBLIC_KEY, "DER", "type-specific", nullptr);
        ok = ectx && OSSL_ENCODER_to_data(ectx, &again, &again_len) == 1 && again_len == size &&
             memcmp(again, data, size) == 0;
        OSSL_ENCODER_CTX_free(ectx);
    }
    OPENSSL_free(again);
    if (!ok) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

bool same_number(const EVP_PKEY *a, const EVP_PKEY *b, const char *name)
{
    BIGNUM *x = nullptr, *y = nullptr;
    bool same = EVP_PKEY_get_bn_param(a, name, &x) == 1 && EVP_PKEY_get_bn_param(b, name, &y) == 1 &&
                BN_cmp(x, y) == 0;
    BN_free(x);
    BN_free(y);
    return same;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_library_lines();
    if (size == 0 || size > 4096)
        return 0;
    EVP_PKEY *ours = pkcs1__decode_public(data, size);
    EVP_PKEY *theirs = library_reading(data, size);
    if ((ours != nullptr) != (theirs != nullptr))
        abort();
    if (ours && (!same_number(ours, theirs, OSSL_PKEY_PARAM_RSA_N) ||
                 !same_number(ours, theirs, OSSL_PKEY_PARAM_RSA_E)))
        abort();
    EVP_PKEY_free(ours);
    EVP_PKEY_free(theirs);
    ERR_clear_error();
    return 0;
}
