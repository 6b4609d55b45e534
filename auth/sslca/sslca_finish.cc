#include "auth/sslca/sslca_finish.h"

#include <atomic>

#include "auth/ssl/hvxssl_conn.h"
#include "auth/ssl/hvxssl_params.h"
#include "auth/ssl/hvxssl_session.h"
#include "base/debug/debug_gate.h"
#include "cert/dn/fwdn.h"
#include "cert/x509/fwCert.h"
#include "cert/x509/fwCerts.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/methods/sicauth_errors.h"
#include "sic/peer/fwpeer.h"

#define SSLCA_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

std::atomic<int> accept_any_certified_server{0};

} // namespace

void sslca_set_accept_any_certified_server(int on)
{
    accept_any_certified_server.store(on ? 1 : 0);
}

int sslca_accept_any_certified_server()
{
    return accept_any_certified_server.load();
}

int sslca_verify_cert_sicname(FwConn *conn)
{
    static const char who[] = "sslca_verify_cert_sicname";
    _hvxSSL *ssl = conn ? hvxSSL_fwasyncGetSSL(conn) : nullptr;
    const char *sic_name = conn && conn->sic_peer ? FwPeer_sicname(conn->sic_peer) : nullptr;
    if (!sic_name || !*sic_name) {
        // A client that does not know whom it meant to reach cannot tell a
        // certified impostor from its server.
        if (ssl && ssl->client && !sslca_accept_any_certified_server()) {
            SSLCA_DEBUG("%s: no sic name for the server", who);
            return -1;
        }
        return 0;
    }
    fwDN dn(sic_name);
    if (!dn.GetName()) {
        SSLCA_DEBUG("%s: failed to convert sic_name to dn", who);
        return -1;
    }
    if (!ssl) {
        SSLCA_DEBUG("%s: no ssl", who);
        return -1;
    }
    hvxSSLsession *session = hvxSSL_GetSession(ssl);
    if (!session) {
        SSLCA_DEBUG("%s: no session", who);
        return -1;
    }
    if (!session->peer_chain || session->peer_chain->Count() == 0) {
        SSLCA_DEBUG("%s: asym connection no peer cert", who);
        return 0;
    }
    fwCert *cert = session->peer_chain->Get(0);
    if (!cert) {
        SSLCA_DEBUG("%s: certs without cert", who);
        return -1;
    }
    if (!cert->Subject()) {
        SSLCA_DEBUG("%s: cert without subj", who);
        return -1;
    }
    if (!dn.Equal(*cert->Subject())) {
        SSLCA_DEBUG("%s: sic_name doesn't match cert", who);
        return -1;
    }
    return 0;
}

int sslca_validation_code(int result, int auth_flags)
{
    switch (result) {
    case fwVALIDATE_OK:
        return 0;
    case fwVALIDATE_NOT_YET_VALID:
        return SSLCA_ERR_NOT_YET_VALID;
    case fwVALIDATE_EXPIRED:
        return SSLCA_ERR_EXPIRED;
    case fwVALIDATE_REVOKED:
        return SSLCA_ERR_REVOKED;
    case fwVALIDATE_NO_VALID_CRL:
    case fwVALIDATE_CRL_NOT_RETRIEVED:
    case fwVALIDATE_CRL_NOT_YET_VALID:
    case fwVALIDATE_CRL_EXPIRED:
        if (auth_flags & HVXSSL_AUTH_CRL_LENIENT)
            return 0;
        switch (result) {
        case fwVALIDATE_NO_VALID_CRL:
            return SSLCA_ERR_NO_VALID_CRL;
        case fwVALIDATE_CRL_NOT_RETRIEVED:
            return SSLCA_ERR_CRL_NOT_RETRIEVED;
        case fwVALIDATE_CRL_NOT_YET_VALID:
            return SSLCA_ERR_CRL_NOT_YET_VALID;
        default:
            return SSLCA_ERR_CRL_EXPIRED;
        }
    default:
        return SICAUTH_ERR_CERT_VALIDATION;
    }
}

void sslca_validate_callback(fwValidationRC result, const char *, int, long, void *opaque)
{
    auto *conn = static_cast<FwConn *>(opaque);
    if (!conn)
        return;
    _hvxSSL *ssl = hvxSSL_fwasyncGetSSL(conn);
    if (!ssl) {
        SSLCA_DEBUG("validate_callback: conn without ssl");
        sic_set_errno(conn, SICAUTH_ERR_NO_SSL_STRUCT, "%s",
                      sicauth_GetErrorString(SICAUTH_ERR_NO_SSL_STRUCT));
        fwasync_end_conn(conn);
        return;
    }
    const int code = sslca_validation_code(result, hvxSSLparams_GetAuthFlags(hvxSSL_GetParams(ssl)));
    if (code == 0) {
        if (result == fwVALIDATE_OK)
            hvxSSL_SetFlag(ssl, HVXSSL_FLAG_CRL_CHECKED);
        fwasync_resume_async(conn);
        return;
    }
    SSLCA_DEBUG("validate_callback: rc = %d ", static_cast<int>(result));
    sic_set_errno(conn, code, "%s", fwValidationRC_GetString(result));
    fwasync_end_conn(conn);
}
