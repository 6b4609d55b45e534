// The revocation side of the peer check: after a handshake whose params ask
// for revocation (auth flags 0x08, or 0x10 to let a missing CRL pass), the
// connection counts as connected only once the revocation answer of its
// peer chain is known. The peer check validates the chain once, during the
// handshake (hvxssl__validate_peer_chain), and leaves here what it had to
// fetch; a handshake without a peer check (a resumed session) validates
// the session's chain with revocation here. CRLs the application already
// holds go into the CRL cache through hvxSSL_AddCRLs.
#include <memory>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/conn/internal/ssl_conn_internal.h"
#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "auth/ssl/verify/internal/ssl_verify_reason.h"
#include "trust/revoke/revocation_check.h"
#include "trust/validate/chain_validate.h"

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

// The connection's record of its revocation answer (see
// hvxSSL_checkCrl), held through conn->pending_revocation.
struct hvxssl__RevocationWait {
    // The revocation answer of the connection's one validation, shared by
    // the record and the completion of a fetch still out: either may go
    // first.
    struct Answer {
        _hvxSSL *conn = nullptr; // null once the connection is gone
        bool known = false;
        int result = 0;
        // The handshake is over and the connection waits for the answer.
        bool awaited = false;
    };
    std::shared_ptr<Answer> answer = std::make_shared<Answer>();
};

namespace {

using RevocationAnswer = hvxssl__RevocationWait::Answer;

// What a pending fetch's completion gets: its own hold on the answer.
struct RevocationToken {
    std::shared_ptr<RevocationAnswer> answer;
};

// The connection's record, taken off it: the answer stays with whoever
// else holds it.
std::unique_ptr<hvxssl__RevocationWait> take_wait(_hvxSSL *conn)
{
    // The field is the connection's plain pointer to its record; the record
    // is held here from now on.
    std::unique_ptr<hvxssl__RevocationWait> wait(conn->pending_revocation);
    conn->pending_revocation = nullptr;
    return wait;
}

void revocation_wait_done(fwValidationRC result, const char *text, int level, long expiry, void *opaque)
{
    // The validation hands back the token it was given: held from here on.
    std::unique_ptr<RevocationToken> token(static_cast<RevocationToken *>(opaque));
    RevocationAnswer &answer = *token->answer;
    answer.known = true;
    answer.result = result;
    _hvxSSL *conn = answer.conn;
    // Before the handshake is over, the answer waits in the record.
    if (!conn || !answer.awaited)
        return;
    take_wait(conn);
    hvxSSL_fwCrlValidation_handler(result, text, level, expiry, conn);
}

// Runs the validation of check with a new record of conn's answer: the
// revocation step's answer (with what it had to fetch, under
// fwValCerts_ANSWER_CACHED_NOW) is kept there, or brought there by the
// completion. The validation's result.
int validate_with_wait(_hvxSSL *conn, fwChainCheck &check)
{
    hvxssl__drop_pending_revocation(conn);
    // Registered before the call: a fetcher may answer inside it.
    auto wait = std::make_unique<hvxssl__RevocationWait>();
    wait->answer->conn = conn;
    auto token = std::make_unique<RevocationToken>(RevocationToken{wait->answer});
    std::shared_ptr<RevocationAnswer> answer = wait->answer;
    // The connection holds its record through this field until take_wait.
    conn->pending_revocation = wait.release();
    check.env = conn->env;
    check.callback = revocation_wait_done;
    check.opaque = token.get();
    int rc = fwValidateChain(check);
    int answered = check.answer == fwValCerts_ANSWER_CACHED_NOW ? check.fetched : rc;
    if (answered == fwVALIDATE_ASYNC) {
        // The completion holds the token now; it runs exactly once.
        token.release();
        return rc;
    }
    answer->known = true;
    answer->result = answered;
    return rc;
}

} // namespace

int hvxssl__validate_peer_chain(_hvxSSL *conn, fwChainCheck &check)
{
    // Only a connection negotiated from socket events takes the revocation
    // step after the handshake; for the others the cache's answer is all.
    if ((check.steps & fwValCerts_REVOCATION) == 0 || !conn->async)
        return fwValidateChain(check);
    check.answer = fwValCerts_ANSWER_CACHED_NOW;
    int rc = validate_with_wait(conn, check);
    // A chain refused before its revocation step has no answer to leave;
    // should the handshake go on all the same, the step after it
    // validates as for a handshake without a peer check.
    if (rc != fwVALIDATE_OK && check.failed_step != fwValCerts_REVOCATION)
        hvxssl__drop_pending_revocation(conn);
    return rc;
}

void hvxssl__drop_pending_revocation(_hvxSSL *conn)
{
    if (std::unique_ptr<hvxssl__RevocationWait> wait = take_wait(conn))
        wait->answer->conn = nullptr;
}

bool hvxssl__crl_unavailable(int result)
{
    return fwValidateRevocation_Shortfall(result);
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
        if (!conn->pending_revocation) {
            // No peer check ran in this handshake: the session's chain is
            // validated with revocation now.
            char text[kRevocationTextLen] = {};
            fwChainCheck check;
            check.root = hvxSSLsession_GetRootCA(conn->session.get());
            check.chain = hvxSSL_GetPeerCertChain(conn->session.get());
            check.needs_root = true;
            check.params = hvxSSLparams_GetValParams(conn->params.get());
            check.steps = fwValCerts_REVOCATION;
            check.text = text;
            check.text_len = sizeof text;
            validate_with_wait(conn, check);
        }
        std::shared_ptr<RevocationAnswer> answer = conn->pending_revocation->answer;
        if (!answer->known) {
            // The completion goes on from here.
            answer->awaited = true;
            return;
        }
        take_wait(conn);
        int rc = answer->result;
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
