// Every RSA primitive of the key passes through here: first offered to the
// offload daemon, then done by the TLS library.
#include <openssl/err.h>
#include <openssl/rsa.h>

#include "base/util/hvBinBuf.h"
#include "crypto/rsa/hvrsa.h"
#include "crypto/rsa/internal/rsa_internal.h"
#include "crypto/util/ossl_owner.h"
#include "crypto/viru/viru.h"

// The TLS library's primitive, each a fresh context with PKCS#1 v1.5
// padding. Private encrypt is a signature without a digest, which pads the
// input as it is; public decrypt is its recovery.
static int evp_op(int op, const unsigned char *in, int in_len, unsigned char *out, int out_cap, EVP_PKEY *key)
{
    OsslPtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key, nullptr));
    size_t out_len = static_cast<size_t>(out_cap);
    size_t len = static_cast<size_t>(in_len);
    int done = 0;
    ERR_set_mark();
    if (ctx) {
        switch (op) {
        case VIRU_RSA_PRIVATE_DECRYPT:
            done = EVP_PKEY_decrypt_init(ctx.get()) == 1 &&
                   EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
                   EVP_PKEY_decrypt(ctx.get(), out, &out_len, in, len) == 1;
            break;
        case VIRU_RSA_PRIVATE_ENCRYPT:
            done = EVP_PKEY_sign_init(ctx.get()) == 1 &&
                   EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
                   EVP_PKEY_sign(ctx.get(), out, &out_len, in, len) == 1;
            break;
        case VIRU_RSA_PUBLIC_DECRYPT:
            done = EVP_PKEY_verify_recover_init(ctx.get()) == 1 &&
                   EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
                   EVP_PKEY_verify_recover(ctx.get(), out, &out_len, in, len) == 1;
            break;
        case VIRU_RSA_PUBLIC_ENCRYPT:
            done = EVP_PKEY_encrypt_init(ctx.get()) == 1 &&
                   EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
                   EVP_PKEY_encrypt(ctx.get(), out, &out_len, in, len) == 1;
            break;
        }
    }
    ERR_pop_to_mark();
    return done ? static_cast<int>(out_len) : -1;
}

int rsa_op_wrapper(int op, const unsigned char *in, int in_len, unsigned char *out, int out_cap,
                   EVP_PKEY *key)
{
    // The TLS library's recovery writes up to the modulus size whatever
    // capacity it is told.
    if (!key || !in || in_len < 1 || !out || out_cap < EVP_PKEY_get_size(key))
        return -1;
    if (viru_should_use()) {
        hvBinBuf der;
        bool priv = op == VIRU_RSA_PRIVATE_DECRYPT || op == VIRU_RSA_PRIVATE_ENCRYPT;
        if (hvRSA_to_buf(key, der, priv) != 0) {
            RSA_ERROR("%s: hvRSA_to_buf failed (operation %d)", "rsa_op_wrapper", op);
            return -1;
        }
        int result = -1;
        if (viru_rsa_op(in_len, in, out_cap, out, static_cast<int>(der.Len()), der.Data(), op, &result) == 0)
            return result;
    }
    return evp_op(op, in, in_len, out, out_cap, key);
}
