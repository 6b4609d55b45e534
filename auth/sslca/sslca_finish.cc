#include "auth/sslca/sslca_finish.h"

#include <memory>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "auth/sslca/internal/sslca_run.h"
#include "auth/sslca/sslca_def.h"
#include "base/debug/debug_gate.h"
#include "cert/dn/fwdn.h"
#include "cert/x509/fwCert.h"
#include "cert/x509/fwCerts.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/methods/sicauth_errors.h"
#include "sic/peer/fwpeer.h"

int sslca_verify_cert_sicname(FwConn *conn)
{
    static const char who[] = "sslca_verify_cert_sicname";
    _hvxSSL *ssl = conn ? hvxSSL_fwasyncGetSSL(conn) : nullptr;
    const char *sic_name = conn && conn->sic_peer ? FwPeer_sicname(conn->sic_peer) : nullptr;
    if (!sic_name || !*sic_name) {
        // A client that does not know whom it meant to reach cannot tell a
        // certified impostor from its server.
        if (ssl && ssl->client) {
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

// The certificate of the peer's chain at the level, or null.
static const fwCert *peer_cert_at(_hvxSSL *ssl, int level)
{
    hvxSSLsession *session = hvxSSL_GetSession(ssl);
    fwCerts *chain = session != nullptr ? hvxSSL_GetPeerCertChain(session) : nullptr;
    return chain != nullptr && level >= 0 && level < chain->Count() ? chain->Get(level) : nullptr;
}

// Whether the check's result lets the secure channel go on; otherwise the
// error is recorded and the connection ended. run (when known) holds what
// the revocation-list exchange found, which a check without a list names;
// level is the level of the chain the result refers to.
static bool sslca_check_passed(FwConn *conn, fwValidationRC result, int level, SslcaRun *run)
{
    _hvxSSL *ssl = hvxSSL_fwasyncGetSSL(conn);
    if (!ssl) {
        SSLCA_DEBUG("validate_callback: conn without ssl");
        sic_set_errno(conn, SICAUTH_ERR_NO_SSL_STRUCT, "%s",
                      sicauth_GetErrorString(SICAUTH_ERR_NO_SSL_STRUCT));
        fwasync_end_conn(conn);
        return false;
    }
    const int code = sslca_validation_code(result, hvxSSLparams_GetAuthFlags(hvxSSL_GetParams(ssl)));
    const char *peer_role = ssl->client ? "server" : "client";
    if (run)
        sslca__say_site_refusal(run->crl_notes, code == SSLCA_ERR_CRL_NOT_RETRIEVED);
    if (code == 0) {
        if (result == fwVALIDATE_OK)
            hvxSSL_SetFlag(ssl, HVXSSL_FLAG_CRL_CHECKED);
        return true;
    }
    SSLCA_DEBUG("validate_callback: rc = %d ", static_cast<int>(result));
    sic_set_errno(conn, code, "%s", fwValidationRC_GetString(result));
    if (code == SSLCA_ERR_CRL_NOT_RETRIEVED && run)
        sic_set_step_reason(conn, "%s", sslca__crl_notes_text(run->crl_notes, peer_role).c_str());
    if (code == SSLCA_ERR_REVOKED)
        sic_set_step_reason(conn, "%s",
                            sslca__revoked_text(peer_cert_at(ssl, level), level, peer_role,
                                                run != nullptr ? &run->crl_notes : nullptr)
                                .c_str());
    fwasync_end_conn(conn);
    return false;
}

void sslca_validate_callback(fwValidationRC result, const char *, int level, long, void *opaque)
{
    auto *conn = static_cast<FwConn *>(opaque);
    if (conn && sslca_check_passed(conn, result, level, nullptr))
        fwasync_resume_async(conn);
}

// Hands the connection back to the secure channel: the run's level goes,
// and with it the run's record. 0, or -1 with the method error recorded.
static int sslca_back_to_channel(FwConn *conn)
{
    if (fwasync_handler_return(conn) < 0 || !conn->handler) {
        SSLCA_DEBUG("sslca_finish: failed to  set handler back");
        sslca__fail(conn, SICAUTH_ERR_INTERNAL, "sslca: failed to set handler back", 0);
        return -1;
    }
    return 0;
}

static void revocation_checked(fwValidationRC result, const char *, int level, long, void *opaque)
{
    auto *check = static_cast<SslcaPendingCheck *>(opaque);
    FwConn *conn = check->conn;
    // Alive while the connection is: its release detaches the check.
    SslcaRun *run = check->run;
    if (check->run)
        check->run->pending = nullptr;
    // sslca_finish handed the check over to this answer.
    delete check;
    if (!conn) {
        SSLCA_DEBUG("validate_callback: the connection ended before its check");
        return;
    }
    if (!sslca_check_passed(conn, result, level, run))
        return;
    // The run's level stayed while the check ran, so that an end of the
    // connection in the meantime detached the check; it goes now.
    if (sslca_back_to_channel(conn) < 0) {
        fwasync_end_conn(conn);
        return;
    }
    fwasync_resume_async(conn);
}

int sslca_finish(FwConn *conn)
{
    _hvxSSL *ssl = hvxSSL_fwasyncGetSSL(conn);
    if (!ssl) {
        SSLCA_DEBUG("sslca_finish: conn without ssl");
        return sslca__fail(conn, SICAUTH_ERR_NO_SSL_STRUCT, nullptr, 0);
    }
    if (sslca_verify_cert_sicname(conn) != 0) {
        SSLCA_DEBUG("sslca_finish: verify certificate with sicname failed");
        return sslca__fail(conn, SICAUTH_ERR_CERT_NAME, nullptr, 0);
    }
    // Nothing runs on the connection until the secure channel may go on:
    // at once, or when the revocation check resumes it.
    fwasync_pause_async(conn);
    SslcaRun *run = sslca__run_of(conn);
    if (!run || !run->defs) {
        SSLCA_DEBUG("sslca_finish: conn without opaque");
        return sslca__fail(conn, SICAUTH_ERR_NOT_INITIALIZED, nullptr, 0);
    }
    if (!run->saved_mode)
        fwasync_conn_unset_mode(conn, FWASYNC_ONE_CALL);
    sslca__run_drop_save_ref(run);
    if (!(hvxSSLparams_GetAuthFlags(hvxSSL_GetParams(ssl)) & (HVXSSL_AUTH_CRL | HVXSSL_AUTH_CRL_LENIENT))) {
        sslca__say_site_refusal(run->crl_notes, false);
        if (sslca_back_to_channel(conn) < 0)
            return 0;
        fwasync_resume_async(conn);
        return 1;
    }
    // The connection may end before the check does: the check holds a
    // go-between that the run's record clears when it goes.
    std::unique_ptr<SslcaPendingCheck> check(new SslcaPendingCheck{conn, run});
    run->pending = check.get();
    if (hvxSSL_ValidateRevocation(ssl, revocation_checked, check.get()) != 0) {
        // A call that fails (no session or no peer chain, as with a client
        // without certificate) never answers: the check goes here.
        run->pending = nullptr;
        SSLCA_DEBUG("sslca_finish: hvxSSL_ValidateRevocation failed");
        return sslca__fail(conn, SICAUTH_ERR_CRL_VALIDATION, nullptr, 0);
    }
    // revocation_checked holds it now and frees it when it answers.
    check.release();
    return 1;
}
