// The client and server handlers of "ssl" and their "sslclear" wrappers.
// Both sides run the same steps after TLS: each sends its key-exchange
// flag and reads the other's, then, for a first contact, both send and
// test keyed hashes, for a resynchronisation both send and learn DH
// values, and for known keys nothing more is sent. The sides differ in
// their texts, in the order of the flag exchange, and in the server
// telling the peer of its failures.
#include <arpa/inet.h>

#include <cstring>
#include <span>

#include "auth/frame/auth_clear.h"
#include "auth/frame/auth_exit.h"
#include "auth/frame/auth_msg.h"
#include "auth/frame/auth_shared_secret.h"
#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/conn/hvxssl_conn_hmac.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/ctx/hvxssl_tls_version.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "auth/ssldh/internal/ssldh_internal.h"
#include "base/state/state_table.h"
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

// What a state reads of a call's bytes: nothing (its own step runs; what
// the call carries is not looked at), the peer's 4-byte flag, a length of
// the method's messages, a body in their range, or no input at all
// (whatever comes is refused).
enum class DhInput { own, word, length, body, none };

struct Side;
struct DhRowExtra;

// One call of a side's handler, with what its steps share.
struct DhRun {
    FwConn *conn;
    const Side &side;
    sicSSLdh *defs;
    const char *peer;
    _hvxSSL *tls;
};

// What a step is given: the call's bytes once they are of the state's
// kind.
struct DhTaken {
    const unsigned char *bytes;
    int len;
};

using DhStep = int (*)(DhRun &run, const DhRowExtra &row, const DhTaken &in);
// What a state answers to input that is not of its kind; a step that finds
// what it read wanting answers the same.
using DhRefusal = int (*)(DhRun &run, const DhRowExtra &row);

// The columns beyond the engine's: whether the state waits for something
// (the end of the negotiation or the peer's bytes), so that a call without
// data only says that the own bytes went out; the state its step moves to;
// its refusal, and the line a refused length writes.
struct DhRowExtra {
    bool waits;
    int next;
    DhRefusal refuse;
    const char *illegal_line;
};

using DhRow = hvStateRow<DhInput, DhStep, DhRowExtra>;

// What tells the two sides apart.
struct Side {
    bool server;
    const char *name;
    FwConnHandler self;
    std::span<const DhRow> states;
    const char *first_contact; // the log lines of the three actions
    const char *resync;
    const char *same_keys;
    const char *connected_refused; // error texts of the refused actions
    const char *unknown_connection;
    const char *unknown_state;
};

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

// The refusals. A flag that is not 4 bytes: the connection is not one the
// method knows.
int refuse_flag(DhRun &run, const DhRowExtra &)
{
    return fail(run.conn, run.side, SICAUTH_ERR_INTERNAL, run.side.unknown_connection);
}

// A length out of the method's range: the state's own line, and the
// bad-length error.
int refuse_length(DhRun &run, const DhRowExtra &row)
{
    SSLDH_DEBUG("%s", row.illegal_line);
    return auth_fail(run.conn, SICAUTH_ERR_BAD_LENGTH, -1);
}

int refuse_hash(DhRun &run, const DhRowExtra &)
{
    return fail(run.conn, run.side, SICAUTH_ERR_HMAC_MISMATCH);
}

// A value that cannot be learnt: the client ends the connection.
int refuse_value(DhRun &run, const DhRowExtra &)
{
    auth_fail(run.conn, SICAUTH_ERR_WRITE_FILES, 0);
    return run.side.server ? fwd_auth_notok(run.conn) : -1;
}

// Input after the end of the run.
int refuse_late(DhRun &run, const DhRowExtra &)
{
    sic_set_errno(run.conn, SICAUTH_ERR_INTERNAL, "%s", run.side.unknown_state);
    return 0;
}

// The client sends its flag without waiting for the server's: the server
// holds its own until it has read the client's, so that it leaves in one
// write with what the server sends next (its hash or value, the result or
// the failure). The client's hash or value answers the server's flag and
// so acknowledges what came with it; they are not held, since the client
// sends its own only once it has the server's flag. After a resumed TLS
// session the client's flag travels with its last flight, so it is there
// to be read at once. Nothing is held under the clear wrapper, which stops
// TLS as soon as the method ends.
void hold_flag(FwConn *conn, const Side &side)
{
    if (side.server && !(conn->stack && conn->stack->handler == auth_SSLdhclear_srv_handler))
        sic_server_hold_answer(conn);
}

// Sends the own flag and asks for the peer's.
int send_flag(DhRun &run, const DhRowExtra &row, const DhTaken &)
{
    int m = ssldh__flag(run.defs, run.peer);
    run.conn->value = row.next;
    if (m < 0 || fwasync_conn_send_int(run.conn, uint32_t(m)) < 0)
        return fail(run.conn, run.side, SICAUTH_ERR_SEND);
    if (fwasync_conn_get(run.conn, 4) < 0)
        return fail(run.conn, run.side, SICAUTH_ERR_SEND);
    hold_flag(run.conn, run.side);
    return 1;
}

// Sends bytes as a length-prefixed buffer and asks for the peer's length.
int send_buffer(DhRun &run, const unsigned char *bytes, int len, int next)
{
    run.conn->value = next;
    if (fwasync_conn_send_buf(run.conn, bytes, len) < 0 || fwasync_conn_get(run.conn, 4) < 0)
        return fail(run.conn, run.side, SICAUTH_ERR_SEND);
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

int peer_flag(DhRun &run, const DhRowExtra &, const DhTaken &in)
{
    return take_flag(run.conn, run.side, run.defs, run.peer, in.bytes, in.len);
}

// States 0 and 1: TLS with the own long-term pair.
int start_tls(FwConn *conn, const Side &side, sicSSLdh *defs, const char *peer)
{
    int m = ssldh__flag(defs, peer);
    if (side.server && m < 0)
        return fail(conn, side, SICAUTH_ERR_INTERNAL, "SSLdh: defs opaque with mismatch action");
    hvxSSL_Owned<_hvxSSLparams> params = ssldh__params(defs);
    if (!params) {
        SSLDH_DEBUG("%s: long-term DH keys cannot be used", side.name);
        return fail(conn, side, SICAUTH_ERR_NO_SSL_PARAMS);
    }
    // A peer recognised before may resume its stored session: the client
    // offers it, the server puts it in its new context's cache.
    hvxSSL_Owned<hvxSSLsession> stored = m == 0 ? ssldh__stored_session(defs, peer) : nullptr;
    int rc;
    if (side.server) {
        if (stored)
            hvxSSL_loadsession(params.get(), stored.get());
        conn->value = ST_FLAG_A;
        rc = hvxSSL_fwasync_accept(conn, params.get());
    } else {
        conn->value = ST_FLAG_B;
        rc = hvxSSL_fwasync_connect(conn, params.get(), stored.get());
    }
    stored.reset();
    params.reset();
    if (rc != 0) {
        SSLDH_DEBUG("%s: cannot start TLS: %d", side.name, rc);
        return fail(conn, side, SICAUTH_ERR_SSL, conn->ssl_err_msg);
    }
    return 1;
}

int tls_step(DhRun &run, const DhRowExtra &, const DhTaken &)
{
    return start_tls(run.conn, run.side, run.defs, run.peer);
}

int send_hash(DhRun &run, const DhRowExtra &row, const DhTaken &)
{
    SSLDH_DEBUG("%s: exchanging keys with %s", run.side.name, run.peer);
    unsigned char hash[HVXSSL_HMAC_LEN];
    if (ssldh__own_hash(run.defs, run.peer, run.tls, hash) != 0)
        return fail(run.conn, run.side, SICAUTH_ERR_OWN_KEYS_MISSING);
    return send_buffer(run, hash, sizeof hash, row.next);
}

// A length the reader has found in range: the body is asked for.
int ask_body(DhRun &run, const DhRowExtra &row, const DhTaken &in)
{
    return auth_msg_ask_body(run.conn, in.bytes, in.len, AuthMsgFamily::ssl, row.next, row.illegal_line);
}

int test_hash(DhRun &run, const DhRowExtra &row, const DhTaken &in)
{
    switch (ssldh__test_peer(run.defs, run.peer, run.tls, in.bytes, in.len)) {
    case SslDhHashCheck::learnt:
        return finish(run.conn, run.side);
    case SslDhHashCheck::different:
        sic_set_step_reason(run.conn,
                            "the peer's hash did not verify under the password put for %s: the two ends hold "
                            "different passwords; " AUTH_PUT_SAME,
                            run.peer);
        break;
    case SslDhHashCheck::refused:
        break;
    }
    return row.refuse(run, row);
}

int send_value(DhRun &run, const DhRowExtra &row, const DhTaken &)
{
    unsigned char value[SSLDH_OWN_VALUE_MAX];
    int n = ssldh__own_value(run.defs, value);
    if (n < 1)
        return fail(run.conn, run.side, SICAUTH_ERR_OWN_KEYS_MISSING);
    return send_buffer(run, value, n, row.next);
}

int store_value(DhRun &run, const DhRowExtra &row, const DhTaken &in)
{
    if (ssldh__store_resync(run.defs, run.peer, run.tls, in.bytes, in.len) != 0)
        return row.refuse(run, row);
    return finish(run.conn, run.side);
}

// A state that runs its own step at once: nothing is read, nothing waited
// for.
constexpr DhRow own_row(int state, const char *name, DhStep step, int next)
{
    return {state, name, DhInput::own, 0, step, {false, next, nullptr, nullptr}};
}

// A body state: what the peer sent is taken, and on success the run ends.
constexpr DhRow body_row(int state, const char *name, DhStep step, DhRefusal refuse)
{
    return {state, name, DhInput::body, 0, step, {true, ST_DONE, refuse, nullptr}};
}

// The rows both sides share.
constexpr DhRow start_row = own_row(ST_START, "start", tls_step, ST_START);
constexpr DhRow names_row = own_row(ST_AFTER_NAMES, "after addresses", tls_step, ST_AFTER_NAMES);
constexpr DhRow send_hash_row = own_row(ST_SEND_HASH, "send hash", send_hash, ST_HASH_LEN);
constexpr DhRow hash_row = body_row(ST_HASH, "hash", test_hash, refuse_hash);
constexpr DhRow send_value_row = own_row(ST_SEND_VALUE, "send value", send_value, ST_VALUE_LEN);
constexpr DhRow value_row = body_row(ST_VALUE, "value", store_value, refuse_value);
// After the run nothing more may come.
constexpr DhRow done_row{ST_DONE, "done", DhInput::none, 0, nullptr, {true, ST_DONE, refuse_late, nullptr}};

// A length state: the body it announces is asked for, and a length out of
// range writes the side's own line.
constexpr DhRow length_row(int state, const char *name, int next, const char *illegal_line)
{
    return {state, name, DhInput::length, 4, ask_body, {true, next, refuse_length, illegal_line}};
}

// The client's flag states: its own flag goes when TLS is up, the peer's
// comes after it.
const DhRow client_states[] = {
    start_row,
    names_row,
    {ST_FLAG_A, "peer flag", DhInput::word, 4, peer_flag, {true, ST_FLAG_A, refuse_flag, nullptr}},
    {ST_FLAG_B, "TLS negotiation", DhInput::own, 0, send_flag, {true, ST_FLAG_A, nullptr, nullptr}},
    send_hash_row,
    length_row(ST_HASH_LEN, "hash length", ST_HASH, "auth_SSLdh_clnt_handler: illegal hash len message."),
    hash_row,
    send_value_row,
    length_row(ST_VALUE_LEN, "value length", ST_VALUE,
               "auth_SSLdh_clnt_handler: illegal resync len message."),
    value_row,
    done_row,
};
// The server's flag states are the other way round.
const DhRow server_states[] = {
    start_row,
    names_row,
    {ST_FLAG_A, "TLS negotiation", DhInput::own, 0, send_flag, {true, ST_FLAG_B, nullptr, nullptr}},
    {ST_FLAG_B, "peer flag", DhInput::word, 4, peer_flag, {true, ST_FLAG_B, refuse_flag, nullptr}},
    send_hash_row,
    length_row(ST_HASH_LEN, "hash length", ST_HASH, "auth_SSLdh_srv_handler: illegal hash len message."),
    hash_row,
    send_value_row,
    length_row(ST_VALUE_LEN, "value length", ST_VALUE, "auth_SSLdh_srv_handler: illegal resync len message."),
    value_row,
    done_row,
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

// The side's calls for the state engine.
struct DhOps {
    DhRun &run;
    const void *data;

    int unknown(int state)
    {
        SSLDH_DEBUG("%s: %d: unknown state %d", run.side.name, run.conn->fd, state);
        sic_set_errno(run.conn, SICAUTH_ERR_INTERNAL, "%s", run.side.unknown_state);
        return 0;
    }
    // In a state that waits for something a call without data only says
    // that the own bytes went out.
    std::optional<int> enter(const DhRow &row)
    {
        if (!data && row.extra.waits)
            return 1;
        return std::nullopt;
    }
    bool read(const DhRow &row, const void *bytes, int len, DhTaken *in)
    {
        in->bytes = static_cast<const unsigned char *>(bytes);
        in->len = len;
        switch (row.input) {
        case DhInput::own:
            return true;
        case DhInput::word:
            return bytes && len == int(row.bound);
        case DhInput::length: {
            uint32_t n = 0;
            return auth_msg_parse_len(bytes, len, AuthMsgFamily::ssl, &n) == 0;
        }
        case DhInput::body:
            return auth_msg_take_body(bytes, len, AuthMsgFamily::ssl, &in->bytes) == 0;
        case DhInput::none:
            return false;
        }
        return false;
    }
    int refuse(const DhRow &row, hvStateRefusal why)
    {
        SSLDH_DEBUG("%s: %d: %s input refused in state %s", run.side.name, run.conn->fd,
                    why == hvStateRefusal::missing ? "missing" : "malformed", row.name);
        return row.extra.refuse(run, row.extra);
    }
    int step(const DhRow &row, const DhTaken &in) { return row.step(run, row.extra, in); }
    int leave(const DhRow &, int rc) { return rc; }
};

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
    if (!peer) {
        auth_say_peer_not_in_files(conn, defs->keys, "ssl");
        return fail(conn, side, SICAUTH_ERR_PEER_NOT_IN_FILES);
    }
    DhRun run{conn, side, defs, peer, hvxSSL_fwasyncGetSSL(conn)};
    DhOps ops{run, data};
    return hvstate_run<DhRow, DhTaken>(side.states, conn->value, data, len, ops);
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

// Whether the state reads the peer's bytes, which a failure there refused.
bool reads_peer(const DhRow &row)
{
    return row.input == DhInput::word || row.input == DhInput::length || row.input == DhInput::body;
}

// Runs a state with the step noted on the connection, so that whatever ends
// it names the state, and a failure that said nothing more is named there.
int run_noted(FwConn *conn, const Side &side, void *data, int len)
{
    const DhRow *row = hvstate_find(side.states, conn->value);
    sic_set_step(conn, side.name, row ? row->name : nullptr);
    const int rc = run_step(conn, side, data, len);
    if (step_failed(conn, side.self, rc)) {
        if (row && reads_peer(*row))
            sic_set_step_reason(conn, "the %s was refused", row->name);
        else
            sic_set_step_reason(conn, "the step failed");
    } else if (conn->handler == side.self) {
        // While the run goes on, the state it now waits in is the step an
        // end of the connection names.
        if (const DhRow *next = hvstate_find(side.states, conn->value))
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
