// The client and server handlers of "ssl" and their "sslclear" wrappers.
// Both sides run the same steps after TLS: each sends its key-exchange
// flag and reads the other's, then, for a first contact, both send and
// test keyed hashes, for a resynchronisation both send and learn DH
// values, and for known keys nothing more is sent. The sides differ in
// their texts, in the order of the flag exchange, and in the server
// telling the peer of its failures.
#include <arpa/inet.h>

#include <cstring>
#include <iterator>

#include "auth/frame/auth_clear.h"
#include "auth/frame/auth_exit.h"
#include "auth/frame/auth_msg.h"
#include "auth/ssl/hvxssl_conn.h"
#include "auth/ssl/hvxssl_conn_hmac.h"
#include "auth/ssl/hvxssl_params.h"
#include "auth/ssl/hvxssl_session.h"
#include "auth/ssldh/internal/ssldh_internal.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/methods/sicauth_errors.h"
#include "sic/server/sic_server_hold.h"

namespace {

// The states of a run, as both sides number them.
enum : int {
    ST_START = 0,
    ST_AFTER_NAMES = 1,
    ST_FLAG_A = 2, // client: the peer's flag arrived; server: TLS is up
    ST_FLAG_B = 3, // client: TLS is up; server: the peer's flag arrived
    ST_SEND_HASH = 4,
    ST_HASH_LEN = 5,
    ST_HASH = 6,
    ST_SEND_VALUE = 7,
    ST_VALUE_LEN = 8,
    ST_VALUE = 9,
    ST_DONE = 10,
};

// A state as the failures name it, and whether it waits for something: the
// end of the negotiation or the peer's bytes. Indexed by the state number.
struct StateRow {
    const char *name;
    bool waits;
    bool reads; // the peer's bytes, which a failure there refused
};

const StateRow client_states[] = {
    {"start", false, false},      {"after addresses", false, false},
    {"peer flag", true, true},    {"TLS negotiation", true, false},
    {"send hash", false, false},  {"hash length", true, true},
    {"hash", true, true},         {"send value", false, false},
    {"value length", true, true}, {"value", true, true},
    {"done", true, false},
};
// The server's flag states are the other way round.
const StateRow server_states[] = {
    {"start", false, false},
    {"after addresses", false, false},
    {"TLS negotiation", true, false},
    {"peer flag", true, true},
    {"send hash", false, false},
    {"hash length", true, true},
    {"hash", true, true},
    {"send value", false, false},
    {"value length", true, true},
    {"value", true, true},
    {"done", true, false},
};
static_assert(std::size(client_states) == ST_DONE + 1 && std::size(server_states) == ST_DONE + 1);

// What tells the two sides apart.
struct Side {
    bool server;
    const char *name;
    FwConnHandler self;
    const StateRow *states;
    const char *first_contact; // the log lines of the three actions
    const char *resync;
    const char *same_keys;
    const char *connected_refused; // error texts of the refused actions
    const char *unknown_connection;
    const char *unknown_state;
};

const Side client_side{false,
                       "auth_SSLdh_clnt_handler",
                       auth_SSLdh_clnt_handler,
                       client_states,
                       "auth_SSLdh_clnt_handler: init contact",
                       "auth_SSLdh_clnt_handler: resync",
                       "auth_SSLdh_clnt_handler: same keys",
                       "SSLdh: connected, unknown state ",
                       "SSLdh: unknown action or connection",
                       "SSLdh: unknown state"};
const Side server_side{true,
                       "auth_SSLdh_srv_handler",
                       auth_SSLdh_srv_handler,
                       server_states,
                       "auth_SSLdh_srv_handler: exchange keys",
                       "auth_SSLdh_srv_handler: resync keys",
                       "auth_SSLdh_srv_handler: same keys",
                       "SSLdh: ssl_connected,unknown state",
                       "SSLdh: mismatch action, or unknown connection",
                       "SSLdh: mismatch state"};

// Records the error; the server then tells the peer, the client returns 0.
int fail(FwConn *conn, const Side &side, int code, const char *text = nullptr)
{
    sic_set_errno(conn, code, "%s", text ? text : sicauth_GetErrorString(code));
    return side.server ? fwd_auth_notok(conn) : 0;
}

// Back to the secure channel, which goes on at once.
int finish(FwConn *conn, const Side &side)
{
    conn->value = ST_DONE;
    return auth_return_to_channel(conn, side.name);
}

// The client sends its flag without waiting for the server's: the server
// holds its own until it has read the client's, so that it leaves in one
// write with what the server sends next (its hash or value, the result or
// the failure). The client's hash or value answers the server's flag and
// so acknowledges what came with it; they are not held, since the client
// sends its own only once it has the server's flag. Nothing is held after a
// resumed TLS session, whose last flight is the client's: the client's flag
// waits behind it for an acknowledgement, which the server's flag carries.
// Nor under the clear wrapper, which stops TLS as soon as the method ends.
void hold_flag(FwConn *conn, const Side &side)
{
    if (side.server && !hvxSSL_session_hit(hvxSSL_fwasyncGetSSL(conn)) &&
        !(conn->stack && conn->stack->handler == auth_SSLdhclear_srv_handler))
        sic_server_hold_answer(conn);
}

// Sends the own flag and asks for the peer's.
int send_flag(FwConn *conn, const Side &side, sicSSLdh *defs, const char *peer, int next)
{
    int m = ssldh__flag(defs, peer);
    conn->value = next;
    if (m < 0 || fwasync_conn_send_int(conn, uint32_t(m)) < 0)
        return fail(conn, side, SICAUTH_ERR_SEND);
    if (fwasync_conn_get(conn, 4) < 0)
        return fail(conn, side, SICAUTH_ERR_SEND);
    hold_flag(conn, side);
    return 1;
}

// Sends bytes as a length-prefixed buffer and asks for the peer's length.
int send_buffer(FwConn *conn, const Side &side, const unsigned char *bytes, int len, int next)
{
    conn->value = next;
    if (fwasync_conn_send_buf(conn, bytes, len) < 0 || fwasync_conn_get(conn, 4) < 0)
        return fail(conn, side, SICAUTH_ERR_SEND);
    return 1;
}

// The peer's flag arrived: the action, then the known-connection test
// unless it is a first contact.
int take_flag(FwConn *conn, const Side &side, sicSSLdh *defs, const char *peer, const void *data, int len)
{
    uint32_t flag;
    if (auth_msg_parse_word(data, len, &flag) < 0)
        return fail(conn, side, SICAUTH_ERR_INTERNAL, side.unknown_connection);
    int action = ssldh__action(ssldh__flag(defs, peer), int(flag), peer);
    if (action == SSLDH_FIRST_CONTACT) {
        SSLDH_DEBUG("%s", side.first_contact);
        conn->value = ST_SEND_HASH;
        return conn->handler(conn, nullptr, 0);
    }
    if (fwauthssl_known_connection(defs, peer, hvxSSL_fwasyncGetSSL(conn)) < 1)
        return fail(conn, side, SICAUTH_ERR_INTERNAL, side.unknown_connection);
    if (action == SSLDH_RESYNC) {
        SSLDH_DEBUG("%s", side.resync);
        conn->value = ST_SEND_VALUE;
        return conn->handler(conn, nullptr, 0);
    }
    if (action == SSLDH_SAME_KEYS) {
        SSLDH_DEBUG("%s", side.same_keys);
        return finish(conn, side);
    }
    return fail(conn, side, SICAUTH_ERR_INTERNAL, side.connected_refused);
}

// States 0 and 1: TLS with the own long-term pair.
int start_tls(FwConn *conn, const Side &side, sicSSLdh *defs, const char *peer)
{
    int m = ssldh__flag(defs, peer);
    if (side.server && m < 0)
        return fail(conn, side, SICAUTH_ERR_INTERNAL, "SSLdh: defs opaque with mismatch action");
    _hvxSSLparams *params = ssldh__params(defs);
    if (!params) {
        SSLDH_DEBUG("%s: long-term DH keys cannot be used", side.name);
        return fail(conn, side, SICAUTH_ERR_NO_SSL_PARAMS);
    }
    // A peer recognised before may resume its stored session: the client
    // offers it, the server puts it in its new context's cache.
    hvxSSLsession *stored = m == 0 ? ssldh__stored_session(defs, peer) : nullptr;
    int rc;
    if (side.server) {
        if (stored)
            hvxSSL_loadsession(params, stored);
        conn->value = ST_FLAG_A;
        rc = hvxSSL_fwasync_accept(conn, params);
    } else {
        conn->value = ST_FLAG_B;
        rc = hvxSSL_fwasync_connect(conn, params, stored);
    }
    hvxSSLsession_Free(stored);
    hvxSSLparams_Free(params);
    if (rc != 0) {
        SSLDH_DEBUG("%s: cannot start TLS: %d", side.name, rc);
        return fail(conn, side, SICAUTH_ERR_SSL, conn->ssl_err_msg);
    }
    return 1;
}

// The side's row of a state, or null for a state it does not have.
const StateRow *state_row(const Side &side, int state)
{
    return state >= ST_START && state <= ST_DONE ? &side.states[state] : nullptr;
}

int run_step(FwConn *conn, const Side &side, void *data, int len)
{
    auto *defs = static_cast<sicSSLdh *>(conn->opaque);
    if (!conn->end_cb)
        conn->end_cb = sic_auth_end_handler;
    int rc;
    if (conn->value == ST_START && auth_exchange_names_first(conn, &rc))
        return rc;
    if (!defs || !defs->keys) {
        SSLDH_DEBUG("%s: no defs!", side.name);
        auth_fail(conn, SICAUTH_ERR_NOT_INITIALIZED, 0);
        return fwd_auth_notok(conn);
    }
    const char *peer = sic_fwa1_peername(defs->keys, conn->sic_peer);
    if (!peer)
        return fail(conn, side, SICAUTH_ERR_PEER_NOT_IN_FILES);
    // In a state that waits for something a call without data only says
    // that the own bytes went out.
    const StateRow *row = state_row(side, conn->value);
    if (!data && row && row->waits)
        return 1;
    _hvxSSL *tls = hvxSSL_fwasyncGetSSL(conn);
    switch (conn->value) {
    case ST_START:
    case ST_AFTER_NAMES:
        return start_tls(conn, side, defs, peer);
    case ST_FLAG_A:
        return side.server ? send_flag(conn, side, defs, peer, ST_FLAG_B)
                           : take_flag(conn, side, defs, peer, data, len);
    case ST_FLAG_B:
        return side.server ? take_flag(conn, side, defs, peer, data, len)
                           : send_flag(conn, side, defs, peer, ST_FLAG_A);
    case ST_SEND_HASH: {
        SSLDH_DEBUG("%s: exchanging keys with %s", side.name, peer);
        unsigned char hash[HVXSSL_HMAC_LEN];
        if (ssldh__own_hash(defs, peer, tls, hash) != 0)
            return fail(conn, side, SICAUTH_ERR_OWN_KEYS_MISSING);
        return send_buffer(conn, side, hash, sizeof hash, ST_HASH_LEN);
    }
    case ST_HASH_LEN:
        return auth_msg_ask_body(conn, data, len, AuthMsgFamily::ssl, ST_HASH,
                                 side.server ? "auth_SSLdh_srv_handler: illegal hash len message."
                                             : "auth_SSLdh_clnt_handler: illegal hash len message.");
    case ST_HASH: {
        const unsigned char *hash = nullptr;
        if (auth_msg_take_body(data, len, AuthMsgFamily::ssl, &hash) != 0 ||
            ssldh__test_peer(defs, peer, tls, hash, len) != 0)
            return fail(conn, side, SICAUTH_ERR_HMAC_MISMATCH);
        return finish(conn, side);
    }
    case ST_SEND_VALUE: {
        unsigned char value[SSLDH_OWN_VALUE_MAX];
        int n = ssldh__own_value(defs, value);
        if (n < 1)
            return fail(conn, side, SICAUTH_ERR_OWN_KEYS_MISSING);
        return send_buffer(conn, side, value, n, ST_VALUE_LEN);
    }
    case ST_VALUE_LEN:
        return auth_msg_ask_body(conn, data, len, AuthMsgFamily::ssl, ST_VALUE,
                                 side.server ? "auth_SSLdh_srv_handler: illegal resync len message."
                                             : "auth_SSLdh_clnt_handler: illegal resync len message.");
    case ST_VALUE: {
        const unsigned char *value = nullptr;
        if (auth_msg_take_body(data, len, AuthMsgFamily::ssl, &value) != 0 ||
            ssldh__store_resync(defs, peer, tls, value, len) != 0) {
            auth_fail(conn, SICAUTH_ERR_WRITE_FILES, 0);
            return side.server ? fwd_auth_notok(conn) : -1;
        }
        return finish(conn, side);
    }
    default:
        SSLDH_DEBUG("%s: %d: unknown state %d", side.name, conn->fd, conn->value);
        sic_set_errno(conn, SICAUTH_ERR_INTERNAL, "%s", side.unknown_state);
        return 0;
    }
}

const AuthClearSide clear_client_side{"auth_SSLdhclear_clnt_handler", auth_SSLdhclear_clnt_handler,
                                      auth_SSLdh_clnt_handler, AUTH_CLEAR_CLIENT_RETURN, false};
const AuthClearSide clear_server_side{"auth_SSLdhclear_srv_handler", auth_SSLdhclear_srv_handler,
                                      auth_SSLdh_srv_handler, AUTH_CLEAR_SERVER_RETURN, true};

// Whether the step just run failed while the connection was still the
// handler's: a return that ends the connection, or the server's failure
// told to the peer.
bool step_failed(FwConn *conn, FwConnHandler self, int rc)
{
    return conn->handler == fwd_error || (rc <= 0 && conn->handler == self);
}

// Runs a state with the step noted on the connection, so that whatever ends
// it names the state, and a failure that said nothing more is named there.
int run_noted(FwConn *conn, const Side &side, void *data, int len)
{
    const StateRow *row = state_row(side, conn->value);
    sic_set_step(conn, side.name, row ? row->name : nullptr);
    const int rc = run_step(conn, side, data, len);
    if (step_failed(conn, side.self, rc)) {
        if (row && row->reads)
            sic_set_step_reason(conn, "the %s was refused", row->name);
        else
            sic_set_step_reason(conn, "the step failed");
    } else if (conn->handler == side.self) {
        // While the run goes on, the state it now waits in is the step an
        // end of the connection names.
        if (const StateRow *next = state_row(side, conn->value))
            sic_set_step(conn, side.name, next->name);
    }
    return rc;
}

// The clear wrapper's two states: the start, where the full handler takes
// over and names its own steps, and the end of TLS after its success.
int run_clear_noted(FwConn *conn, const AuthClearSide &side)
{
    const char *state = conn->value == 0 ? "start" : conn->value == side.return_state ? "stop TLS" : nullptr;
    sic_set_step(conn, side.name, state);
    const int rc = auth_clear_run(conn, side);
    if (step_failed(conn, side.self, rc))
        sic_set_step_reason(conn, "the step failed");
    return rc;
}

} // namespace

int auth_SSLdh_clnt_handler(FwConn *conn, void *data, int len)
{
    return run_noted(conn, client_side, data, len);
}

int auth_SSLdh_srv_handler(FwConn *conn, void *data, int len)
{
    return run_noted(conn, server_side, data, len);
}

int auth_SSLdhclear_clnt_handler(FwConn *conn, void *, int)
{
    return run_clear_noted(conn, clear_client_side);
}

int auth_SSLdhclear_srv_handler(FwConn *conn, void *, int)
{
    return run_clear_noted(conn, clear_server_side);
}
