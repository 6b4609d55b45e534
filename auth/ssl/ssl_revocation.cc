// The revocation side of the peer check: after a handshake whose params ask
// for revocation (auth flags 0x08, or 0x10 to let a missing CRL pass), the
// session's peer chain is validated with its revocation lists against its
// root CA before the connection counts as connected. CRLs the application
// already holds go into the CRL cache through hvxSSL_AddCRLs.
#include "auth/ssl/hvxssl.h"
#include "auth/ssl/hvxssl_conn.h"
#include "auth/ssl/hvxssl_params.h"
#include "auth/ssl/hvxssl_session.h"
#include "auth/ssl/internal/hvxssl_internal.h"
#include "auth/ssl/internal/ssl_conn_internal.h"
#include "trust/revoke/chain_validate.h"

namespace {

// The size of the text buffer a revocation failure is described in.
constexpr int kRevocationTextLen = 100;

// 1 when the validation result lets the connection go on: success, or a
// missing CRL when the params are lenient about it.
bool revocation_passes(const _hvxSSL *conn, int result)
{
    return result == 0 || (hvxssl__crl_unavailable(result) &&
                           (hvxSSLparams_GetAuthFlags(conn->params.get()) & HVXSSL_AUTH_CRL_LENIENT));
}

} // namespace

// What a pending revocation step's completion gets instead of the
// connection: the validation may outlive the connection (a CRL fetch that
// has not answered yet), so the connection's destruction clears conn here
// and the completion, which owns the token, then only frees it.
struct hvxssl__RevocationWait {
    _hvxSSL *conn;
};

namespace {

void revocation_wait_done(fwValidationRC result, const char *text, int level, long expiry, void *opaque)
{
    auto *wait = static_cast<hvxssl__RevocationWait *>(opaque);
    _hvxSSL *conn = wait->conn;
    delete wait;
    if (!conn)
        return;
    conn->pending_revocation = nullptr;
    hvxSSL_fwCrlValidation_handler(result, text, level, expiry, conn);
}

} // namespace

void hvxssl__drop_pending_revocation(_hvxSSL *conn)
{
    if (conn->pending_revocation) {
        conn->pending_revocation->conn = nullptr;
        conn->pending_revocation = nullptr;
    }
}

bool hvxssl__crl_unavailable(int result)
{
    return result == fwVALIDATE_NO_VALID_CRL || result == fwVALIDATE_CRL_NOT_RETRIEVED ||
           result == fwVALIDATE_CRL_NOT_YET_VALID || result == fwVALIDATE_CRL_EXPIRED;
}

void hvxSSL_checkCrl(_hvxSSL *conn)
{
    if (!conn)
        return;
    if (!conn->session) {
        hvxssl__negotiation_failed(conn, HVXSSL_NO_SESSION);
        return;
    }
    if (hvxSSLparams_GetAuthFlags(conn->params.get()) & (HVXSSL_AUTH_CRL | HVXSSL_AUTH_CRL_LENIENT)) {
        char text[kRevocationTextLen] = {};
        // Registered before the call: a fetcher may answer inside it.
        auto *wait = new hvxssl__RevocationWait{conn};
        conn->pending_revocation = wait;
        int rc = fwCert_ValCerts_e(conn->env, hvxSSLsession_GetRootCA(conn->session.get()),
                                   hvxSSL_GetPeerCertChain(conn->session.get()), nullptr, nullptr, nullptr,
                                   hvxSSLparams_GetValParams(conn->params.get()), text, sizeof text, nullptr,
                                   revocation_wait_done, wait, fwValCerts_REVOCATION);
        // On -1 the completion owns the token; any other answer is final
        // and the completion never runs.
        if (rc == -1)
            return;
        conn->pending_revocation = nullptr;
        delete wait;
        if (rc == 0) {
            conn->flags |= HVXSSL_FLAG_CRL_CHECKED;
        } else if (!revocation_passes(conn, rc)) {
            conn->validation_rc = rc;
            SSL_DEBUG("hvxSSL_checkCrl: crl validation failed");
            hvxssl__negotiation_failed(conn, HVXSSL_CRL_FAILED);
            return;
        }
    }
    hvxssl__connected(conn);
}

void hvxSSL_fwCrlValidation_handler(fwValidationRC result, const char *, int, long, void *opaque)
{
    auto *conn = static_cast<_hvxSSL *>(opaque);
    if (!conn)
        return;
    if (result == 0)
        conn->flags |= HVXSSL_FLAG_CRL_CHECKED;
    if (revocation_passes(conn, result)) {
        hvxssl__connected(conn);
        return;
    }
    SSL_DEBUG("hvxSSL_fwCrlValidation_handler: crl validation failed");
    conn->validation_rc = result;
    hvxssl__negotiation_failed(conn, HVXSSL_CRL_FAILED);
}

int hvxSSL_ValidateRevocation(_hvxSSL *conn, fwValidation_cb handler, void *opaque)
{
    if (!conn || !conn->session || !handler)
        return -1;
    const fwCerts *chain = hvxSSL_GetPeerCertChain(conn->session.get());
    if (!chain)
        return -1;
    int rc = fwCert_ValCertsA_e(conn->env, hvxSSLsession_GetRootCA(conn->session.get()), chain, nullptr,
                                nullptr, hvxSSLparams_GetValParams(conn->params.get()), handler, opaque,
                                fwValCerts_REVOCATION);
    if (rc >= -1)
        return 0;
    conn->validation_rc = rc;
    return -1;
}

int hvxSSL_AddCRLs(_hvxSSL *conn, const fwCRLs *crls, const ValidateParams *params, int flag)
{
    if (!conn || !crls)
        return -1;
    fwCert_PushCRLs(crls, params, flag);
    return 0;
}
