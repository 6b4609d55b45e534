// The peer chain check of every context: the TLS library's own chain
// building is replaced by the key holder's trust (anchoring at a root CA,
// an optional trusted peer CA) and one validation of the anchored chain:
// the path, the signatures and the root CA's name constraints, and
// revocation when the params ask for it; what revocation had to fetch is
// answered to the step after the handshake (hvxSSL_checkCrl), which
// validates no more. A rejection stores the certificate error in the store
// context, so the peer gets the matching alert.
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <string>
#include <utility>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/conn/internal/ssl_conn_internal.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/keys/hvxssl_certs.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "auth/ssl/verify/internal/ssl_verify_reason.h"
#include "cert/x509/fwCert.h"
#include "cert/x509/fwCerts.h"
#include "trust/anchor/chain_order.h"
#include "trust/anchor/fix_chain.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwRootCA.h"
#include "trust/validate/ValidateParams.h"
#include "trust/validate/fwValidationRC.h"
#include "trust/validate/validate_chain.h"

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
        out.Add(cert); // the list takes the reference over
    }
    return true;
}

// The presented certificate at slot 0 and the rest of the peer's chain,
// ordered from the presented certificate up; null when a certificate does
// not convert or the chain does not order. A presented certificate that
// does not convert is left out: the order then fails.
fwCertsPtr store_ctx_to_chain(X509_STORE_CTX *ctx)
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
    fwCertsPtr sorted(new fwCerts(0));
    if (fwCerts_SortWithFirst(&unsorted, 0, sorted.get()) != 0)
        return nullptr;
    return sorted;
}

int reject(X509_STORE_CTX *ctx, _hvxSSL *conn, int validation_rc, int error, std::string reason = {})
{
    if (conn) {
        conn->validation_rc = validation_rc;
        conn->validation_reason = std::move(reason);
    }
    X509_STORE_CTX_set_error(ctx, error);
    return 0;
}

// The record keeps the ordered chain and a reference to its root CA.
void keep_in_session(hvxSSLsession *record, fwCertsPtr chain, fwRootCA *root)
{
    // The record takes the chain and a reference of its own on the root;
    // what it held before goes with the owners' reset.
    record->peer_chain = std::move(chain);
    record->root_ca = fwSharePKobj(root);
}

// Whether the peer's chain is taken when its revocation step did not pass:
// a pending answer leaves the verdict to the revocation step after the
// handshake, and so does a CRL that cannot be had (which the lenient flag
// counts as checked); any other result rejects the chain.
int revocation_verdict(X509_STORE_CTX *ctx, _hvxSSL *conn, const fwChainCheck &check, int rc,
                       const _hvxSSLparams *params)
{
    if (rc == fwVALIDATE_ASYNC)
        return 1;
    if (hvxssl__crl_unavailable(rc)) {
        if (params->auth_flags & HVXSSL_AUTH_CRL_LENIENT)
            conn->flags |= HVXSSL_FLAG_CRL_CHECKED;
        return 1;
    }
    char text[100];
    fwCert_ValErrToStr(check.chain, rc, check.level, text, sizeof text);
    SSL_DEBUG("hvxSSL_VerifyCertCallback: revocation validation failed: %s", text);
    return reject(ctx, conn, rc, hvxSSL_ValResult2CertError(rc));
}

// The anchored chain validated in one call: path (steered by the params'
// validation parameters, so their grace periods apply), signatures, the
// root's name constraints over the presented certificate and, when the
// params ask for it and the connection does not opt out, revocation from
// what the CRL cache holds now (what it lacks is fetched for the step
// after the handshake); 1 when the chain is taken. Each step's refusal
// carries its own certificate error.
int check_chain(X509_STORE_CTX *ctx, _hvxSSL *conn, const fwCerts *chain, fwRootCA *root,
                const _hvxSSLparams *params)
{
    const bool revocation = (params->auth_flags & (HVXSSL_AUTH_CRL | HVXSSL_AUTH_CRL_LENIENT)) != 0 &&
                            (conn->flags & HVXSSL_FLAG_NO_CRL) == 0;
    fwChainCheck check;
    check.root = root;
    check.chain = chain;
    check.params = hvxSSLparams_GetValParams(params);
    check.steps = fwValCerts_PATH | fwValCerts_SIGNATURES | fwValCerts_NAME_CONSTRAINTS |
                  (revocation ? fwValCerts_REVOCATION : 0);
    int rc = hvxssl__validate_peer_chain(conn, check);
    if (rc == 0) {
        if (revocation)
            conn->flags |= HVXSSL_FLAG_CRL_CHECKED;
        return 1;
    }
    switch (check.failed_step) {
    case fwValCerts_REVOCATION:
        return revocation_verdict(ctx, conn, check, rc, params);
    case fwValCerts_SIGNATURES:
        SSL_DEBUG("hvxSSL_VerifyCertCallback Validate Signatures failed");
        return reject(ctx, conn, rc, X509_V_ERR_CERT_SIGNATURE_FAILURE);
    case fwValCerts_NAME_CONSTRAINTS:
        SSL_DEBUG("hvxSSL_VerifyCertCallback Validate NameConstraints failed");
        return reject(ctx, conn, rc, X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE);
    default:
        SSL_DEBUG("hvxSSL_VerifyCertCallback Validate Path failed");
        return reject(ctx, conn, rc, hvxSSL_ValResult2CertError(rc),
                      hvxssl__path_text(conn, chain, check.level, rc));
    }
}

} // namespace

int hvxSSL_VerifyCertCallback(X509_STORE_CTX *ctx, void *)
{
    fwCertsPtr chain = store_ctx_to_chain(ctx);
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
        return reject(ctx, nullptr, 0, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT);
    }
    fwRootCA *root = fwCert_FixChainC(chain.get(), params->key_holder.get());
    bool mismatch = root && params->trusted_ca && root->Cert() != params->trusted_ca->Cert();
    if (!root || mismatch) {
        SSL_DEBUG(root ? "hvxSSL_VerifyCallback: trusted ca mismatch"
                       : "hvxSSL_VerifyCallback: failed to fixed chain");
        std::string reason = hvxssl__unanchored_text(conn, chain.get(), params->key_holder.get(),
                                                     mismatch ? params->trusted_ca.get() : nullptr);
        return reject(ctx, conn, fwVALIDATE_INCONSISTENT_CHAIN, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT,
                      std::move(reason));
    }
    const fwCerts *kept = chain.get();
    keep_in_session(conn->session.get(), std::move(chain), root);
    return check_chain(ctx, conn, kept, root, params);
}
