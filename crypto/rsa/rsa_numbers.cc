// The numbers of an RSA key of the TLS library.
#include <openssl/core_names.h>
#include <openssl/err.h>

#include "crypto/rsa/internal/rsa_internal.h"
#include "crypto/util/ossl_owner.h"

OsslSecretBN rsa__number(EVP_PKEY *key, const char *name)
{
    if (!key)
        return nullptr;
    BIGNUM *got = nullptr;
    // A number the key lacks is an answer here, not an error for the queue.
    ERR_set_mark();
    bool found = EVP_PKEY_get_bn_param(key, name, &got) == 1;
    ERR_pop_to_mark();
    OsslSecretBN bn(got);
    if (!found)
        return nullptr;
    return bn;
}

static bool has_number(EVP_PKEY *key, const char *name)
{
    OsslSecretBN bn = rsa__number(key, name);
    return bn && !BN_is_zero(bn.get());
}

bool rsa__has_private(EVP_PKEY *key)
{
    return has_number(key, OSSL_PKEY_PARAM_RSA_D);
}

bool rsa__has_crt(EVP_PKEY *key)
{
    return has_number(key, OSSL_PKEY_PARAM_RSA_FACTOR1) && has_number(key, OSSL_PKEY_PARAM_RSA_FACTOR2) &&
           has_number(key, OSSL_PKEY_PARAM_RSA_EXPONENT1) && has_number(key, OSSL_PKEY_PARAM_RSA_EXPONENT2) &&
           has_number(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
}
