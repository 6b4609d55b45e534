// The key holder, the server key and the client certificate of a params
// object, and the key holder's CA certificates on its context.
#include <openssl/ssl.h>

#include <memory>

#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/ctx/internal/ssl_owner.h"
#include "auth/ssl/keys/hvxssl_certs.h"
#include "auth/ssl/keys/hvxssl_keys.h"
#include "auth/ssl/keys/hvxssl_rsa_method.h"
#include "auth/ssl/keys/internal/ssl_own_forms.h"
#include "crypto/rsa/hvSRSA.h"
#include "trust/anchor/chain_order.h"
#include "trust/holder/fwKeyHolder.h"

EVP_PKEY *hvxssl__own_pkey(fwPubKey *key)
{
    if (!key || key->algorithm() != FW_PK_ALG_RSA)
        return nullptr;
    // A key that hands out its private part gives the TLS library a key of
    // its own: only then do RSA key exchange and PSS signatures work.
    if (EVP_PKEY *own = fwExportRSAKey(key, 1))
        return own;
    return fw_newPkRSA(key);
}

fwKeyHolder *hvxSSLparams_GetKeyHolder(const _hvxSSLparams *params)
{
    if (!params) {
        SSL_DEBUG("hvxSSLparams_GetKeyHolder: params is NULL");
        return nullptr;
    }
    return params->key_holder.get();
}

int hvxSSLparams_SetKeyholder_e(_hvxSSLparams *params, fwKeyHolder *holder, int flag)
{
    if (!params)
        return HVXSSL_NO_PARAMS;
    if (!holder)
        return HVXSSL_NO_KEYHOLDER;
    params->key_holder = fwSharePKobj(holder);
    hvxssl__own_forms_clear(params->own_forms);
    if (!flag)
        return HVXSSL_OK;
    hvxssl__own_forms_fill(params);
    if (keyholderChainsToCTX_e(params, 0) != 1)
        SSL_DEBUG("keyholderChainsToCTX Failed");
    return HVXSSL_OK;
}

int hvxSSLparams_SetKeyholder(_hvxSSLparams *params, fwKeyHolder *holder)
{
    return hvxSSLparams_SetKeyholder_e(params, holder, 1);
}

void hvxSSLparams_SetServerCert(_hvxSSLparams *params, fwCertifiedKey *key)
{
    if (!params)
        return;
    params->server_cert = fwSharePKobj(key);
}

void hvxSSLparams_SetTrustedCA(_hvxSSLparams *params, fwRootCA *ca)
{
    if (!params)
        return;
    params->trusted_ca = fwSharePKobj(ca);
}

int hvxssl__use_key_and_cert(_hvxSSLparams *params, SSL_CTX *ctx, SSL *ssl, fwCertifiedKey *key,
                             const char *who)
{
    if (!key || !key->Key()) {
        SSL_DEBUG("%s: my_rsa_key is NULL", who);
        return HVXSSL_NO_CERT_KEY;
    }
    OsslPtr<X509> cert(hvxssl__own_cert(params, key));
    if (!cert) {
        SSL_DEBUG("%s: no certificate", who);
        return HVXSSL_NO_CERT;
    }
    OsslPtr<EVP_PKEY> pkey(hvxssl__own_key(params, key));
    if (!pkey) {
        SSL_DEBUG("%s: my_rsa_key is NULL", who);
        return HVXSSL_NO_CERT_KEY;
    }
    // The certificate goes first: it drops a key that does not match it,
    // where a new key would be refused against the old certificate.
    if ((ssl ? SSL_use_certificate(ssl, cert.get()) : SSL_CTX_use_certificate(ctx, cert.get())) != 1) {
        SSL_DEBUG("%s: set certificate to SSL failed", who);
        return HVXSSL_SET_KEY_FAILED;
    }
    if ((ssl ? SSL_use_PrivateKey(ssl, pkey.get()) : SSL_CTX_use_PrivateKey(ctx, pkey.get())) != 1) {
        SSL_DEBUG("%s: set rsa key failed", who);
        return HVXSSL_SET_KEY_FAILED;
    }
    return HVXSSL_OK;
}

int hvxSSLparams_SetClientCert(_hvxSSLparams *params, fwCertifiedKey *key)
{
    if (!params || !params->ctx)
        return HVXSSL_NO_PARAMS;
    return hvxssl__use_key_and_cert(params, params->ctx.get(), nullptr, key, "hvxSSLparams_SetClientCert");
}

namespace {

const char kWho[] = "keyholderChainsToCTX_e";

// Adds cert to the context's extra chain unless it is there already; the
// context takes the converted certificate. False when it cannot be added.
bool add_extra(SSL_CTX *ctx, fwCert *cert, const char *suffix)
{
    OsslPtr<X509> x509(hvxSSL_fwCert2X509(cert));
    if (!x509) {
        SSL_DEBUG("%s: Failed to convert ca cert to X509%s", kWho, suffix);
        return false;
    }
    STACK_OF(X509) *extra = nullptr;
    SSL_CTX_get_extra_chain_certs_only(ctx, &extra);
    for (int i = 0; i < sk_X509_num(extra); ++i) {
        if (X509_cmp(sk_X509_value(extra, i), x509.get()) == 0)
            return true;
    }
    if (SSL_CTX_add_extra_chain_cert(ctx, x509.get()) != 1) {
        SSL_DEBUG("%s: set certificate from chain to SSL failed%s", kWho, suffix);
        return false;
    }
    // The context holds the certificate now.
    x509.release();
    return true;
}

// The CA certificates of one key; false when its chain does not sort or
// it has no root CA certificate.
bool add_key_chain(SSL_CTX *ctx, fwCertifiedKey *key)
{
    fwCerts sorted(0);
    if (fwCerts_Sort(&key->Chain(), &sorted) != 0) {
        SSL_DEBUG("%s: failed to sort chain", kWho);
        return false;
    }
    int top = sorted.Top();
    for (int i = 1; i <= top; ++i) {
        fwCert *cert = sorted.Get(i);
        if (!cert) {
            SSL_DEBUG("%s: Failed to get cert from chain", kWho);
            return false;
        }
        add_extra(ctx, cert, "");
    }
    fwRootCA *root = key->RootCA();
    fwCert *root_cert = root ? root->Cert() : nullptr;
    if (!root_cert) {
        SSL_DEBUG("%s: Failed to get cert from chain (1)", kWho);
        return false;
    }
    if (!hvxSSL_eq_fwcert(root_cert, sorted.Get(top)))
        add_extra(ctx, root_cert, " (1)");
    return true;
}

} // namespace

int keyholderChainsToCTX_e(_hvxSSLparams *params, int server_only)
{
    if (!params || !params->key_holder)
        return 0;
    if (!params->ctx) {
        SSL_DEBUG("%s:CTX is not initialized !", kWho);
        return 0;
    }
    // The extra chain is the holder's alone: a key holder set again, or
    // replaced, must not leave the CA certificates of an earlier one.
    SSL_CTX_clear_extra_chain_certs(params->ctx.get());
    if (server_only)
        return !params->server_cert || add_key_chain(params->ctx.get(), params->server_cert.get()) ? 1 : 0;
    std::unique_ptr<fwCertKey_iterator> keys(params->key_holder->CertKeys());
    if (!keys)
        return 1;
    for (; fwCertifiedKey *key = keys->Curr(); keys->Next())
        if (!add_key_chain(params->ctx.get(), key))
            return 0;
    return 1;
}
