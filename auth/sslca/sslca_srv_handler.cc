// The server side of an sslca run: the client's CA message chooses the key
// TLS presents, TLS runs with it, then the client's revocation-list request
// is answered and its answer taken before the final checks.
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
#include "crypto/pk/fwPKobj.h"
#include "sic/methods/sicauth_errors.h"
#include "sic/peer/fwpeer.h"
#include "trust/holder/fwCertifiedKey.h"

namespace {

// The name used in this file's debug lines and given to the state table as the server side's name.
const char kName[] = "auth_sslca_srv_handler";

// conn->value holds the state the table runs next; each row pairs a state with the input it waits
// for and its handler, and each length row instead names the state that reads the set and the text
// to log when the length is illegal.
enum : int {
    SRV_START = 0,
    SRV_CA_LEN = 1,
    SRV_CA_MSG = 2,
    SRV_START_TLS = 3,
    SRV_TLS_UP = 4,
    SRV_REQ_LEN = 5,
    SRV_REQ = 6,
    SRV_ANSWER_SENT = 7,
    SRV_ANSWER_LEN = 8,
    SRV_ANSWER = 9,
};

int start(FwConn *conn, SslcaRun *run, fwset *)
{
    sslca__run_set_mode(conn, run);
    // The end callback is set on the first step so that sic_auth_end_handler covers every later
    // state of the run.
    conn->end_cb = sic_auth_end_handler;
    conn->value = SRV_CA_LEN;
    // Four bytes are the CA message's length prefix; the next state is set before the read is
    // asked for.
    return fwasync_conn_get(conn, 4) < 0 ? -1 : 1;
}

// Answers the client's CA message and keeps the key chosen for TLS; -1
// when the message is refused or the answer cannot be sent.
int read_ca_list(FwConn *conn, SslcaRun *run, fwset *msg)
{
    static const char who[] = "server_read_ca_list";
    if (!msg) {
        SSLCA_DEBUG("%s: failed to convert data to set", who);
        return -1;
    }
    SslcaDefsAsOpaque on_conn(conn, run);
    fwCertifiedKey *key = nullptr;
    // A certificate request and a CA list are the only message kinds accepted, and each chooses
    // the key in its own way.
    if (auth_msg_set_is(msg, SSLCA_MSG_CA_CERT_REQ)) {
        if (sslca_send_ca_cert(conn, &key) != 0) {
            SSLCA_DEBUG("%s: failed to send ca cert", who);
            return -1;
        }
    } else if (auth_msg_set_is(msg, SSLCA_MSG_CA_LIST)) {
        // Without a known CA TLS presents the params' own choice.
        if (sslca_findCert_2Cert(msg, conn, &key) != 0) {
            SSLCA_DEBUG("%s: set cert to conn falied", who);
            // A failed search leaves no key, and TLS then starts without one.
            key = nullptr;
        }
        fwset *finish = sslca_msg_ca_list_finish();
        const int rc = finish ? sslca_fwasync_send_set(conn, finish) : -1;
        // The finish set is destroyed after the send whatever the result, so no path leaks it.
        fwobj_destroy(finish);
        if (rc != 0) {
            SSLCA_DEBUG("%s: send ca list finish failed", who);
            return -1;
        }
    } else {
        SSLCA_DEBUG("%s: not client_ca_list or client_ca_cert_req", who);
        return -1;
    }
    // run->key keeps its own share of the key for start_tls, and the key may be null.
    run->key = fwSharePKobj(key);
    return 0;
}

int ca_msg(FwConn *conn, SslcaRun *run, fwset *msg)
{
    // The next state is set before the answer is sent, so that the send's completion leads to
    // start TLS.
    conn->value = SRV_START_TLS;
    if (read_ca_list(conn, run, msg) != 0) {
        SSLCA_DEBUG("%s:server_read_ca_list falied", kName);
        return sslca__fail(conn, SICAUTH_ERR_INTERNAL, "sslca: failed to read ca list", 0);
    }
    return 1;
}

int start_tls(FwConn *conn, SslcaRun *run, fwset *)
{
    // TLS uses the params of the run's definitions, and a run without them fails before any
    // handshake begins.
    _hvxSSLparams *params = run->defs->params.get();
    if (!params) {
        SSLCA_DEBUG("%s: server_ssl no params", kName);
        return sslca__fail(conn, SICAUTH_ERR_NO_SSL_PARAMS, nullptr, 0);
    }
    conn->value = SRV_TLS_UP;
    // The handshake runs with the no-CRL flag; the revocation lists are exchanged in the request
    // and answer states that follow it.
    const int rc =
        hvxSSL_fwasync_init_connection(conn, params, nullptr, 0, HVXSSL_FLAG_NO_CRL, run->key.get());
    // The run's share of the key is dropped right after the call, whether the handshake started or
    // not.
    run->key.reset();
    if (rc != 0) {
        SSLCA_DEBUG("%s: ssl accept failed %s", kName, hvxSSL_GetErrorString(nullptr, rc));
        // conn->ssl_err_msg may be null, in which case an empty text is passed instead.
        return sslca__fail(conn, SICAUTH_ERR_SSL, conn->ssl_err_msg ? conn->ssl_err_msg : "", 0);
    }
    return 1;
}

int tls_up(FwConn *conn, SslcaRun *run, fwset *)
{
    conn->value = SRV_REQ_LEN;
    // The read of the request's length is asked for first; if it fails, the run returns -1 without
    // storing the session.
    if (fwasync_conn_get(conn, 4) < 0)
        return -1;
    // The negotiated session goes to the cache only once TLS is up and the next read is pending.
    sslca__store_session(conn, run, kName);
    return 1;
}

// Answers the client's revocation-list request; -1 when refused.
int answer_request(FwConn *conn, SslcaRun *run, fwset *msg)
{
    static const char who[] = "server_read_client_req_send_answer";
    if (!hvxSSL_fwasyncGetSSL(conn)) {
        SSLCA_DEBUG("%s: conn without ssl", who);
        return -1;
    }
    // A message of any other kind is refused with -1 before its fields are read.
    if (!sslca__msg_is(msg, SSLCA_MSG_CLIENT_CRL_REQ, who))
        return -1;
    // The request's lists come from the "crl_req" member of the message.
    fwset *req = fwobj_getobj(msg, "crl_req", 0);
    if (!req) {
        SSLCA_DEBUG("server_read_client_req_send_asnwer: no crl_req in message");
        return -1;
    }
    return sslca__answer_crl_request(conn, run, req, SSLCA_MSG_SERVER_CRL_ANSWER, who);
}

int request(FwConn *conn, SslcaRun *run, fwset *msg)
{
    // The state is set to answer sent before the answer goes out, because its completion is what
    // the next row waits for.
    conn->value = SRV_ANSWER_SENT;
    if (answer_request(conn, run, msg) != 0) {
        SSLCA_DEBUG("%s: read crl send answer failed", kName);
        return sslca__fail(conn, SICAUTH_ERR_INTERNAL, "sslca: read client req send answer failed", 0);
    }
    return 1;
}

int answer_sent(FwConn *conn, SslcaRun *, fwset *)
{
    // Once the answer has drained, the run waits for the four-byte length of the client's answer.
    conn->value = SRV_ANSWER_LEN;
    return fwasync_conn_get(conn, 4) < 0 ? -1 : 1;
}

// Takes the lists of the client's answer; -1 when refused.
int take_answer(FwConn *conn, SslcaRun *run, fwset *msg)
{
    static const char who[] = "server_read_client_answer";
    if (!hvxSSL_fwasyncGetSSL(conn)) {
        SSLCA_DEBUG("%s: conn without ssl", who);
        return -1;
    }
    // The client's lists are taken against the definitions' key holder, so a run without one is
    // refused before the message is read.
    if (!SSLcaDef_GetKeyHolder(run->defs)) {
        SSLCA_DEBUG("server _read_client_answer: no keyholder");
        return -1;
    }
    if (!sslca__msg_is(msg, SSLCA_MSG_CLIENT_CRL_ANSWER, who))
        return -1;
    fwset *answer = fwobj_getobj(msg, "crl_answer", 0);
    if (!answer) {
        SSLCA_DEBUG("%s: client didn't send any crl answer", who);
        return -1;
    }
    return sslca__take_crl_answer(conn, run, answer, who);
}

int answer(FwConn *conn, SslcaRun *run, fwset *msg)
{
    if (take_answer(conn, run, msg) != 0) {
        SSLCA_DEBUG("%s: read crl answer error", kName);
        return sslca__fail(conn, SICAUTH_ERR_INTERNAL, "sslca: read client asnwer failed", 0);
    }
    // Taking the answer is the last exchange, so sslca_finish's result becomes the handler's
    // result.
    return sslca_finish(conn);
}

// clang-format off
const SslcaState kStates[] = {
    {SRV_START, "start", SslcaInput::start, 0, start, {}},
    {SRV_CA_LEN, "CA message length", SslcaInput::length, 0, nullptr,
     {SRV_CA_MSG, "auth_sslca_srv_handler: illegal ca list length message."}},
    {SRV_CA_MSG, "CA message", SslcaInput::set, 0, ca_msg, {}},
    {SRV_START_TLS, "start TLS", SslcaInput::drained, 0, start_tls, {}},
    {SRV_TLS_UP, "TLS up", SslcaInput::negotiated, 0, tls_up, {}},
    {SRV_REQ_LEN, "CRL request length", SslcaInput::length, 0, nullptr,
     {SRV_REQ, "auth_sslca_srv_handler: illegal crl length message."}},
    {SRV_REQ, "CRL request", SslcaInput::set, 0, request, {}},
    {SRV_ANSWER_SENT, "answer sent", SslcaInput::drained, 0, answer_sent, {}},
    {SRV_ANSWER_LEN, "client answer length", SslcaInput::length, 0, nullptr,
     {SRV_ANSWER, "auth_sslca_srv_handler: illegal client answer length message."}},
    {SRV_ANSWER, "client answer", SslcaInput::set, 0, answer, {}},
};
// clang-format on

const SslcaSideTable kServer{kName, kStates, "sslca: didn't return from ssl"};

} // namespace

int auth_sslca_srv_handler(FwConn *conn, void *data, int len)
{
    // Every call hands the connection's data to sslca__run_state together with the server's table,
    // which also carries the text used when a run does not return from TLS.
    return sslca__run_state(conn, data, len, kServer);
}
