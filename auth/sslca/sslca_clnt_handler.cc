// The client side of an sslca run: it names the CAs it trusts (or, without
// any, asks for the server's), runs TLS, then asks for the server's newest
// revocation list, answers the server's request and ends with the final
// checks.
#include <cstdio>

#include "auth/frame/auth_exit.h"
#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "auth/sslca/internal/sslca_run.h"
#include "auth/sslca/sslca_crl.h"
#include "auth/sslca/sslca_def.h"
#include "auth/sslca/sslca_finish.h"
#include "auth/sslca/sslca_handlers.h"
#include "auth/sslca/sslca_messages.h"
#include "auth/sslca/sslca_session.h"
#include "base/set/fwobj.h"
#include "cert/x509/fwCert.h"
#include "crypto/md/hv_md.h"
#include "crypto/util/six_words.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/methods/sicauth_errors.h"
#include "sic/peer/fwpeer.h"

namespace {

// Names this side in its debug lines and in kClient, the table that auth_sslca_clnt_handler hands
// to sslca__run_state.
const char kName[] = "auth_sslca_clnt_handler";

// Step values kept in conn->value between calls. Each value a handler stores has a row in kStates,
// and that row's input kind says what the next call must bring. Values 4 and 8 have no row.
enum : int {
    CLN_START = 0,
    CLN_CA_SENT = 1,
    CLN_CA_LEN = 2,
    CLN_CA_ANSWER = 3,
    CLN_TLS_UP = 5,
    CLN_REQ_SENT = 6,
    CLN_ANSWER_LEN = 7,
    CLN_ANSWER = 9,
    CLN_ANSWER_SENT = 10,
};

// An asymmetric client that trusts no CA yet asks for the server's.
bool needs_server_ca(const SSLcaDef *defs)
{
    // read_ca_answer runs this test again, so a server CA certificate is taken only when the
    // definitions call for it at that point.
    return sslca_client_asym(defs->scheme) && sslca_keyholder_without_ca(defs->params.get());
}

// Sends the opening message: a CA certificate request when needs_server_ca holds, otherwise the
// key holder's CA list when params are set. With neither, msg stays null and rc is -1, so the run
// fails as an internal error. On success the run mode and end callback are set, the step moves to
// CLN_CA_SENT, and 1 keeps the run going.
int start(FwConn *conn, SslcaRun *run, fwset *)
{
    const bool ask_ca = needs_server_ca(run->defs);
    fwset *msg = ask_ca              ? sslca_msg_ca_cert_req()
                 : run->defs->params ? sslca_msg_ca_list(SSLcaDef_GetKeyHolder(run->defs))
                                     : nullptr;
    const int rc = msg ? sslca_fwasync_send_set(conn, msg) : -1;
    // The message is destroyed once the send returns, whether or not it went out.
    fwobj_destroy(msg);
    if (rc != 0) {
        if (ask_ca) {
            SSLCA_DEBUG("client_send_ca_cert_req: falied to send set");
            SSLCA_DEBUG("%s:  client_send_ca_cert_req failed", kName);
        } else {
            SSLCA_DEBUG(run->defs->params ? "client_send_ca_list: falied to send set"
                                          : "client_send_ca_list:no params");
            SSLCA_DEBUG("%s:  client_send_ca_list failed", kName);
        }
        return sslca__fail(conn, SICAUTH_ERR_INTERNAL, nullptr, -1);
    }
    sslca__run_set_mode(conn, run);
    conn->end_cb = sic_auth_end_handler;
    conn->value = CLN_CA_SENT;
    return 1;
}

// Runs once the CA message has drained and asks for the 4 bytes that prefix the server's answer.
// The CLN_CA_LEN row has no handler, only the next step CLN_CA_ANSWER and the text used for an
// illegal length.
int ca_sent(FwConn *conn, SslcaRun *, fwset *)
{
    conn->value = CLN_CA_LEN;
    return fwasync_conn_get(conn, 4) < 0 ? -1 : 1;
}

// The server's CA certificate sent in clear is taken only when its
// fingerprint is the pinned one: anyone on the path could send another.
int take_server_ca(FwConn *conn, SslcaRun *run, fwset *msg)
{
    static const char who[] = "sslca_client_read_server_ca_ans";
    // A message without a readable certificate is refused before any hashing.
    fwPKobjPtr<fwCert> cert = sslca_msg_read_ca_cert(msg);
    if (!cert)
        return -1;
    unsigned char sha1[20];
    // The SHA-1 is taken over the certificate's encoded buffer; anything other than 20 bytes back
    // from the hash counts as a failure.
    const int n = hv_md_hashbuf(cert->GetBuf(), cert->BufLen(), sha1, sizeof sha1, FW_MD_SHA1);
    if (n != int(sizeof sha1))
        return -1;
    if (!sslca__asym_ca_pin_matches(run->defs, sha1)) {
        // The hexadecimal form is the one the pin is configured in, so an
        // operator who has checked the words can copy it.
        char words[100];
        if (hashToEng(sha1, sizeof sha1, words, sizeof words) != 0)
            words[0] = '\0';
        // 60 bytes: each of the first 19 bytes writes three characters such as 0A:, and the last
        // writes two characters plus the terminator, ending at index 59. The limit of 4 lets every
        // snprintf write its terminator, which the next call overwrites.
        char hex[3 * sizeof sha1];
        for (size_t i = 0; i < sizeof sha1; i++)
            snprintf(hex + 3 * i, 4, i + 1 < sizeof sha1 ? "%02X:" : "%02X", sha1[i]);
        // The connection's reason carries the refusal to the daemon's one
        // line; the words form is for the debug lines.
        SSLCA_DEBUG("%s: the server's CA certificate is not the pinned one; its fingerprint: %s (%s)", who,
                    words, hex);
        sic_set_step_reason(conn, "the server's CA certificate is not the pinned one (%s)", hex);
        return -1;
    }
    // on_conn stays in scope across sslca_set_ca_cert and ends when this function returns; that
    // call's result is the step's result.
    SslcaDefsAsOpaque on_conn(conn, run);
    return sslca_set_ca_cert(conn, msg);
}

// Reads the server's answer to the CA message; -1 when refused.
int read_ca_answer(FwConn *conn, SslcaRun *run, fwset *msg)
{
    static const char who[] = "sslca_client_read_server_ca_ans";
    if (!msg) {
        SSLCA_DEBUG("%s: falied to convert data to set", who);
        return -1;
    }
    if (auth_msg_set_is(msg, SSLCA_MSG_SERVER_CA_CERT)) {
        if (!needs_server_ca(run->defs)) {
            SSLCA_DEBUG("%s: got ca answer without need - aborting", who);
            sic_set_step_reason(conn, "the server sent its CA certificate unasked");
            return -1;
        }
        return take_server_ca(conn, run, msg);
    }
    // A list-finish answer ends the CA step with 0 and no certificate to check.
    if (auth_msg_set_is(msg, SSLCA_MSG_CA_LIST_FINISH))
        return 0;
    SSLCA_DEBUG("%s: not sslca_server_ca_cert or sslca_ca_list_finish", who);
    sic_set_step_reason(conn, "the CA answer is neither %s nor %s", SSLCA_MSG_SERVER_CA_CERT,
                        SSLCA_MSG_CA_LIST_FINISH);
    return -1;
}

int ca_answer(FwConn *conn, SslcaRun *run, fwset *msg)
{
    if (read_ca_answer(conn, run, msg) != 0) {
        SSLCA_DEBUG("%s: failed to read server ca answer", kName);
        return -1;
    }
    SSLcaDef *defs = run->defs;
    if (!defs->params) {
        SSLCA_DEBUG("%s: client_ssl no params", kName);
        return sslca__fail(conn, SICAUTH_ERR_NO_SSL_PARAMS, nullptr, -1);
    }
    // A cached session is offered only when caching is on and the peer has a SIC name. A failed
    // read leaves cached null, so the handshake starts without one.
    hvxSSLsession *cached = nullptr;
    const char *peer = sslca__peer_sic_name(conn);
    if (defs->session_cache && peer &&
        sslca_read_session(defs->scheme, peer, &cached, defs->dir, SSLcaDef_GetKeyHolder(defs)) != 1) {
        SSLCA_DEBUG("%s: failed to read session", kName);
        cached = nullptr;
    }
    // Set before the handshake starts, so the negotiated input that completes it reaches the
    // tls_up row.
    conn->value = CLN_TLS_UP;
    hvxSSL_Owned<hvxSSLsession> offered(cached);
    const int rc = hvxSSL_fwasync_init_connection(conn, defs->params.get(), offered.get(), 1,
                                                  HVXSSL_FLAG_NO_CRL, nullptr);
    // offered gives up its hold on the cached session as soon as the init call returns, whatever
    // the result.
    offered.reset();
    if (rc != 0) {
        SSLCA_DEBUG("%s: ssl failed %s", kName, hvxSSL_GetErrorString(nullptr, rc));
        return sslca__fail(conn, SICAUTH_ERR_SSL, conn->ssl_err_msg ? conn->ssl_err_msg : "", 0);
    }
    return 1;
}

// With TLS up, the session is stored and then the CRL request carrying the own list's date goes
// out. own_crl reads the definitions from conn->opaque, and on_conn is in scope for that send.
// Notes on the files read land in run->crl_notes.
int tls_up(FwConn *conn, SslcaRun *run, fwset *)
{
    sslca__store_session(conn, run, kName);
    conn->value = CLN_REQ_SENT;
    SslcaDefsAsOpaque on_conn(conn, run);
    if (sslca__send_crlreq(conn, &run->crl_notes) != 0)
        return sslca__fail(conn, SICAUTH_ERR_INTERNAL, "sslca: failed to send crl req", 0);
    return 1;
}

// Same pattern as ca_sent: after the request drains, the 4-byte length of the server's answer is
// read.
int req_sent(FwConn *conn, SslcaRun *, fwset *)
{
    conn->value = CLN_ANSWER_LEN;
    return fwasync_conn_get(conn, 4) < 0 ? -1 : 1;
}

// Takes the lists of the server's answer and answers its request; -1 when
// refused.
int take_answer_send_answer(FwConn *conn, SslcaRun *run, fwset *msg)
{
    // The answer is handled only on a TLS connection whose definitions have a key holder.
    if (!hvxSSL_fwasyncGetSSL(conn)) {
        SSLCA_DEBUG("client_read_server_answer_send_asnwer: conn without ssl");
        return -1;
    }
    if (!SSLcaDef_GetKeyHolder(run->defs)) {
        SSLCA_DEBUG("client_read_server_asnwer_send_answer: no keyholder");
        return -1;
    }
    static const char who[] = "client_read_server_answer_send_answer";
    // The message must be SERVER_CRL_ANSWER and carry both a crl_req and a crl_answer member. Any
    // missing part refuses it with -1 before anything is taken.
    if (!sslca__msg_is(msg, SSLCA_MSG_SERVER_CRL_ANSWER, who))
        return -1;
    fwset *req = fwobj_getobj(msg, "crl_req", 0);
    if (!req) {
        SSLCA_DEBUG("%s: server didn't send crl req", who);
        return -1;
    }
    fwset *answer = fwobj_getobj(msg, "crl_answer", 0);
    if (!answer) {
        SSLCA_DEBUG("%s: server didn't send crl answer", who);
        return -1;
    }
    // The server's lists are taken first; a failure there stops the step before the client's own
    // answer is sent.
    if (sslca__take_crl_answer(conn, run, answer, who) != 0)
        return -1;
    return sslca__answer_crl_request(conn, run, req, SSLCA_MSG_CLIENT_CRL_ANSWER, who);
}

int answer(FwConn *conn, SslcaRun *run, fwset *msg)
{
    // Set before the work, so the drained input of the sent answer reaches answer_sent.
    conn->value = CLN_ANSWER_SENT;
    if (take_answer_send_answer(conn, run, msg) != 0)
        return sslca__fail(conn, SICAUTH_ERR_INTERNAL, "sslca: failed to read or send answer", 0);
    return 1;
}

int answer_sent(FwConn *conn, SslcaRun *, fwset *)
{
    return sslca_finish(conn);
}

// clang-format off
const SslcaState kStates[] = {
    {CLN_START, "start", SslcaInput::start, 0, start, {}},
    {CLN_CA_SENT, "CA message sent", SslcaInput::drained, 0, ca_sent, {}},
    {CLN_CA_LEN, "CA answer length", SslcaInput::length, 0, nullptr,
     {CLN_CA_ANSWER, "auth_sslca_clnt_handler: illegal ca_ans_length message."}},
    {CLN_CA_ANSWER, "CA answer", SslcaInput::set, 0, ca_answer, {}},
    {CLN_TLS_UP, "TLS up", SslcaInput::negotiated, 0, tls_up, {}},
    {CLN_REQ_SENT, "CRL request sent", SslcaInput::drained, 0, req_sent, {}},
    {CLN_ANSWER_LEN, "server answer length", SslcaInput::length, 0, nullptr,
     {CLN_ANSWER, "auth_sslca_clnt_handler: illegal server crl_length message."}},
    {CLN_ANSWER, "server answer", SslcaInput::set, 0, answer, {}},
    {CLN_ANSWER_SENT, "answer sent", SslcaInput::drained, 0, answer_sent, {}},
};
// clang-format on

const SslcaSideTable kClient{kName, kStates, "sslca: didn't return form ssl"};

} // namespace

// Entry point for each input of the client side. data and len go unchanged to sslca__run_state,
// which picks the kClient row by conn->value. The clear handler passes this same function to
// auth_clear_run as its inner level.
int auth_sslca_clnt_handler(FwConn *conn, void *data, int len)
{
    return sslca__run_state(conn, data, len, kClient);
}
