// The peer chain check of every context: the TLS library's own chain
// building is replaced by the key holder's trust (anchoring at a root CA,
// an optional trusted peer CA), the path, the signatures and the root CA's
// name constraints, and revocation when the params ask for it. A rejection stores the certificate error in
// the store context, so the peer gets the matching alert.
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "auth/ssl/hvxssl_certs.h"
#include "auth/ssl/hvxssl_conn.h"
#include "auth/ssl/hvxssl_params.h"
#include "auth/ssl/hvxssl_session.h"
#include "auth/ssl/internal/hvxssl_internal.h"
#include "auth/ssl/internal/ssl_conn_internal.h"
#include "cert/x509/fwCert.h"
#include "cert/x509/fwCerts.h"
#include "trust/anchor/chain_order.h"
#include "trust/anchor/fix_chain.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwRootCA.h"
#include "trust/revoke/chain_validate.h"
#include "trust/validate/ValidateParams.h"
#include "trust/validate/fwValidationRC.h"
#include "trust/validate/path_validate.h"

namespace {

// Adds the certificates of the stack that differ from first (the TLS
// library's untrusted stack starts with the presented certificate itself).
bool add_chain(fwCerts &out, STACK_OF(X509) * chain, X509 *first)
{
    for (int i = 0; i < sk_X509_num(chain); ++i) {
        X509 *x = sk_X509_value(chain, i);
        if (first && X509_cmp(x, first) == 0)
            continue;
        fwCert *cert = hvxSSL_X509toFwCert(x);
        if (!cert) {
            SSL_DEBUG("hvxSSL_X509Chain2fwCerts failed to convert x509 to fwCert");
            SSL_DEBUG("hvxSSL_X509STORECTXtoFwCerts failed to convert cert's chain");
            return false;
        }
        out.Add(cert);
    }
    return true;
}

// The presented certificate at slot 0 and the rest of the peer's chain,
// ordered from the presented certificate up; null when a certificate does
// not convert or the chain does not order. A presented certificate that
// does not convert is left out: the order then fails.
fwCerts *store_ctx_to_chain(X509_STORE_CTX *ctx)
{
    if (!ctx) {
        SSL_DEBUG("hvxSSL_X509STORECTXtoFwCerts ctx is NULL");
        return nullptr;
    }
    fwCerts unsorted(0);
    X509 *presented = X509_STORE_CTX_get0_cert(ctx);
    fwCert *first = hvxSSL_X509toFwCert(presented);
    if (first)
        unsorted.Add(first);
    else
        SSL_DEBUG("hvxSSL_X509STORECTXtoFwCerts failed to convert cert");
    if (!first || !add_chain(unsorted, X509_STORE_CTX_get0_untrusted(ctx), presented))
        return nullptr;
    // The presented certificate stays the end entity, whatever else the
    // peer sent along.
    auto *sorted = new fwCerts(0);
    if (fwCerts_SortWithFirst(&unsorted, 0, sorted) != 0) {
        fwCerts_Free(sorted);
        return nullptr;
    }
    return sorted;
}

int reject(X509_STORE_CTX *ctx, _hvxSSL *conn, int validation_rc, int error)
{
    if (conn)
        conn->validation_rc = validation_rc;
    X509_STORE_CTX_set_error(ctx, error);
    return 0;
}

// The record keeps the ordered chain and a reference to its root CA.
void keep_in_session(hvxSSLsession *record, fwCerts *chain, fwRootCA *root)
{
    fwSavePKobj(root);
    fwCerts_Free(record->peer_chain);
    fwFreePKobj(record->root_ca);
    record->peer_chain = chain;
    record->root_ca = root;
}

// Path (steered by the params' validation parameters, so their grace
// periods apply), signatures and the root's name constraints over the
// presented certificate; 1 when all pass.
int check_chain(X509_STORE_CTX *ctx, _hvxSSL *conn, const fwCerts *chain, const fwRootCA *root,
                const _hvxSSLparams *params)
{
    int level = -1;
    long expiry = 0;
    const ValidateParams *val_params = hvxSSLparams_GetValParams(params);
    int rc = val_params ? fwValidatePath(chain, &level, &expiry, *val_params)
                        : fwValidatePath(chain, &level, &expiry);
    if (rc != 0) {
        SSL_DEBUG("hvxSSL_VerifyCertCallback Validate Path failed");
        return reject(ctx, conn, rc, hvxSSL_ValResult2CertError(rc));
    }
    rc = fwValidateSignatures(chain, &level);
    if (rc != 0) {
        SSL_DEBUG("hvxSSL_VerifyCertCallback Validate Signatures failed");
        return reject(ctx, conn, rc, X509_V_ERR_CERT_SIGNATURE_FAILURE);
    }
    rc = fwValidateNameConstraints(root, chain->Get(0));
    if (rc != 0) {
        SSL_DEBUG("hvxSSL_VerifyCertCallback Validate NameConstraints failed");
        return reject(ctx, conn, rc, X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE);
    }
    return 1;
}

} // namespace

int hvxSSL_VerifyCertCallback(X509_STORE_CTX *ctx, void *)
{
    fwCerts *chain = store_ctx_to_chain(ctx);
    if (!chain) {
        SSL_DEBUG("hvxSSL_VerifyCallback: can't convert X509_STORE_CTX to fwCerts");
        if (ctx)
            X509_STORE_CTX_set_error(ctx, X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE);
        return 0;
    }
    auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto *conn = ssl ? static_cast<_hvxSSL *>(SSL_get_ex_data(ssl, 0)) : nullptr;
    _hvxSSLparams *params =
        ssl ? static_cast<_hvxSSLparams *>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), 0)) : nullptr;
    if (!conn || !conn->session || !params || !params->key_holder) {
        SSL_DEBUG("hvxSSL_VerifyCallback: no params or params->key_holder");
        fwCerts_Free(chain);
        return reject(ctx, nullptr, 0, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT);
    }
    fwRootCA *root = fwCert_FixChainC(chain, params->key_holder);
    bool mismatch = root && params->trusted_ca && root->Cert() != params->trusted_ca->Cert();
    if (!root || mismatch) {
        SSL_DEBUG(root ? "hvxSSL_VerifyCallback: trusted ca mismatch"
                       : "hvxSSL_VerifyCallback: failed to fixed chain");
        fwCerts_Free(chain);
        return reject(ctx, conn, fwVALIDATE_INCONSISTENT_CHAIN, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT);
    }
    keep_in_session(conn->session, chain, root);
    if (!check_chain(ctx, conn, chain, root, params))
        return 0;
    if (!(params->auth_flags & (HVXSSL_AUTH_CRL | HVXSSL_AUTH_CRL_LENIENT)) ||
        (conn->flags & HVXSSL_FLAG_NO_CRL))
        return 1;
    // The whole chain with its revocation lists, from what the CRL cache
    // holds now; a CRL that cannot be had is left to the revocation step
    // after the handshake.
    char text[100] = {};
    int rc = fwCert_ValCerts(root, chain, nullptr, nullptr, nullptr, hvxSSLparams_GetValParams(params), text,
                             sizeof text, nullptr, nullptr, nullptr, fwValCerts_REVOCATION);
    if (rc == 0) {
        conn->flags |= HVXSSL_FLAG_CRL_CHECKED;
        return 1;
    }
    if (rc == -1)
        return 1;
    if (hvxssl__crl_unavailable(rc)) {
        if (params->auth_flags & HVXSSL_AUTH_CRL_LENIENT)
            conn->flags |= HVXSSL_FLAG_CRL_CHECKED;
        return 1;
    }
    SSL_DEBUG("hvxSSL_VerifyCertCallback: revocation validation failed: %s", text);
    return reject(ctx, conn, rc, hvxSSL_ValResult2CertError(rc));
}
