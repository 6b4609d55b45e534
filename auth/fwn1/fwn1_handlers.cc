// The server and client handlers of the "fwn1" method. Each side keeps one
// table of its states: what a state reads (nothing, a message length or a
// message) and its step. The dispatcher reads the input through the
// method frame's bounded reader before the step runs, so a step never sees
// the raw buffer.
#include <array>
#include <optional>
#include <span>

#include "auth/frame/auth_exit.h"
#include "auth/frame/auth_msg.h"
#include "auth/frame/auth_shared_secret.h"
#include "auth/frame/internal/auth_given.h"
#include "auth/fwn1/fwn1.h"
#include "auth/fwn1/internal/fwn1_internal.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "base/set/sio.h"
#include "base/state/state_table.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/methods/sicauth_errors.h"
#include "sic/server/sic_server_hold.h"

namespace {

enum class Fwn1Input { none, length, set };

// How the server ends a failure; the client always returns 0.
enum class ServerExit { notok, zero, error };

struct Fwn1Side;
using Fwn1Step = int (*)(FwConn *conn, const Fwn1Side &side, fwset *msg);

// A length state's message state and its line for a bad length, in the
// side's lines; a length state has no step of its own.
struct Fwn1Body {
    int next;
    int illegal;
};

using Fwn1State = hvStateRow<Fwn1Input, Fwn1Step, Fwn1Body>;

// One side of the method: its name, its states and where its shared steps
// go on.
struct Fwn1Side {
    const char *name;
    FwConnHandler self;
    bool server;
    std::span<const Fwn1State> states; // its own, then the shared ones
    const char *illegal[3];            // bad lengths of the init, 2nd and 3rd message
    const char *unknown_text;          // the error text of a state it does not know
    int check_key;                     // challenge, or the init message without a key
    int send_init;
    int init_sent;
};

// The states both sides share.
enum : int {
    FWN1_START = 0,
    FWN1_AFTER_NAMES = 1,
    FWN1_CHALLENGE_SENT = 11,
    FWN1_CHALLENGE_LEN = 12,
    FWN1_CHALLENGE = 13,
    FWN1_ANSWER_SENT = 14,
    FWN1_ANSWER_LEN = 15,
    FWN1_ANSWER = 16,
};

} // namespace

static int run_side(FwConn *conn, void *data, int len, const Fwn1Side &side);

// Records the error and ends the step as the side does: the client returns
// 0; the server tells the peer, returns 0 or returns -1.
static int fail(FwConn *conn, const Fwn1Side &side, int code, ServerExit exit)
{
    auth_fail(conn, code, 0);
    if (!side.server)
        return 0;
    switch (exit) {
    case ServerExit::notok:
        return fwd_auth_notok(conn);
    case ServerExit::zero:
        return 0;
    case ServerExit::error:
        break;
    }
    return -1;
}

// Moves to a state that runs at once.
static int go_on(FwConn *conn, const Fwn1Side &side, int state)
{
    conn->value = state;
    return run_side(conn, nullptr, 0, side);
}

static sicFWstruct *record_of(FwConn *conn)
{
    return static_cast<sicFWstruct *>(conn->opaque);
}

// The name of the peer's record in the keys file, or null.
static const char *peer_name(FwConn *conn)
{
    sicFWstruct *rec = record_of(conn);
    return rec ? sic_fwa1_peername(rec->keys, conn->sic_peer) : nullptr;
}

static int no_peer(FwConn *conn, const Fwn1Side &side)
{
    FWN1_DEBUG("%s: %d: no record of the peer in the keys file", side.name, conn->fd);
    sicFWstruct *rec = record_of(conn);
    auth_say_peer_not_in_files(conn, rec ? rec->keys : nullptr, "fwn1");
    return fail(conn, side, SICAUTH_ERR_PEER_NOT_IN_FILES, ServerExit::notok);
}

// Sends the set and destroys it; the state moves first.
static int send_set(FwConn *conn, const Fwn1Side &side, fwset *set, int next)
{
    conn->value = next;
    const int rc = fwa1_fwasync_conn_send_set(conn, set);
    fwobj_destroy(set);
    if (rc < 0) {
        FWN1_DEBUG("%s: %d: failed to send a message", side.name, conn->fd);
        return fail(conn, side, SICAUTH_ERR_ENCODE_SEND, ServerExit::error);
    }
    return 1;
}

// States 0 and 1: the address exchange with a newer peer, then the run's
// own record becomes the connection's opaque.
static int start(FwConn *conn, const Fwn1Side &side, fwset *)
{
    int rc;
    if (conn->value == FWN1_START && auth_exchange_names_first(conn, &rc)) {
        // An exchange that knew the peer at once pushed no handler: the
        // run goes on here.
        if (rc == 1 && conn->handler == side.self && conn->value == FWN1_AFTER_NAMES)
            return run_side(conn, nullptr, 0, side);
        return rc;
    }
    auto *keys = static_cast<SicSetFile *>(conn->opaque);
    sicFWstruct *rec = keys ? sicFWstruct_Init(keys) : nullptr;
    if (!rec) {
        FWN1_DEBUG("%s: %d: no definitions", side.name, conn->fd);
        return fail(conn, side, SICAUTH_ERR_NOT_INITIALIZED, ServerExit::zero);
    }
    fwasync_set_opaque(conn, rec, sicFWstruct_Free);
    return go_on(conn, side, side.check_key);
}

// With the peer's key the run sends its challenge; without it, the
// control-key exchange comes first.
static int check_key(FwConn *conn, const Fwn1Side &side, fwset *)
{
    const char *peer = peer_name(conn);
    if (!peer)
        return no_peer(conn, side);
    if (!sic_has_authkey(record_of(conn)->keys, peer)) {
        FWN1_DEBUG("fwd_authenticate_fwn1: %d: %s doesn't have a key", conn->fd, peer);
        return go_on(conn, side, side.send_init);
    }
    fwset *challenge = fwn1_make_challenge();
    if (!challenge) {
        FWN1_DEBUG("%s: %d: cannot make a challenge", side.name, conn->fd);
        return fail(conn, side, SICAUTH_ERR_MAKE_MESSAGE, ServerExit::error);
    }
    FWN1_DEBUG("fwn1: challenge=%s", fwobj_get_safe(challenge, "rand"));
    sicFWstruct_Set(record_of(conn), challenge);
    conn->value = FWN1_CHALLENGE_SENT;
    if (fwa1_fwasync_conn_send_set(conn, challenge) < 0) {
        FWN1_DEBUG("%s: %d: failed to send the challenge", side.name, conn->fd);
        return fail(conn, side, SICAUTH_ERR_ENCODE_SEND, ServerExit::error);
    }
    return 1;
}

static int send_init(FwConn *conn, const Fwn1Side &side, fwset *)
{
    const char *peer = peer_name(conn);
    if (!peer)
        return no_peer(conn, side);
    SicSetFile *keys = record_of(conn)->keys;
    const char *me = fwa1_my_auth_name_myaddrs(keys);
    if (!me) {
        FWN1_DEBUG("%s: %d: no own name", side.name, conn->fd);
        return fail(conn, side, SICAUTH_ERR_SELF_NOT_IN_FILES, ServerExit::error);
    }
    fwset *msg = fwa1_make_init_message(keys, me, peer);
    if (!msg)
        return fail(conn, side, SICAUTH_ERR_MAKE_MESSAGE, ServerExit::error);
    FWN1_DEBUG("fwd_authenticate_fwn1: %d: init: me=%s peer=%s msg=%s", conn->fd, me, peer,
               sio_swrite(nullptr, 0, msg));
    return send_set(conn, side, msg, side.init_sent);
}

// A state that asks for the next message's length.
static int ask_length(FwConn *conn, const Fwn1Side &, fwset *)
{
    conn->value++;
    return fwasync_conn_get(conn, 4) < 0 ? -1 : 1;
}

static int read_init(FwConn *conn, const Fwn1Side &side, fwset *msg)
{
    const char *peer = peer_name(conn);
    if (!peer)
        return no_peer(conn, side);
    SicSetFile *keys = record_of(conn)->keys;
    const char *me = fwa1_my_auth_name_myaddrs(keys);
    if (!me) {
        FWN1_DEBUG("%s: %d: no own name", side.name, conn->fd);
        return fail(conn, side, SICAUTH_ERR_SELF_NOT_IN_FILES, ServerExit::error);
    }
    if (!msg) {
        FWN1_DEBUG("fwd_authenticate_fwn1: %d: init: peer=%s. no rmsg", conn->fd, peer);
        return fail(conn, side, FWN1_ERR_UNDECODABLE, ServerExit::notok);
    }
    FWN1_DEBUG("fwd_authenticate_fwn1: %d: init: me=%s peer=%s rmsg=%s", conn->fd, me, peer,
               sio_swrite(nullptr, 0, msg));
    switch (fwa1__receive_init(keys, me, peer, msg)) {
    case Fwa1Install::installed:
        break;
    case Fwa1Install::unverified:
        // A challenge here: the peer still holds the key that this end's
        // record no longer has.
        if (!fwn1__name_begins(msg, FWA1_INIT_NAME))
            sic_set_step_reason(conn,
                                "the peer sent a challenge instead of an init message: the control keys were "
                                "reset on this end; " AUTH_PUT_SAME);
        else
            sic_set_step_reason(
                conn,
                "the peer's init message did not verify under the shared password put for %s: " AUTH_PUT_SAME,
                peer);
        return fail(conn, side, SICAUTH_ERR_VERIFY, ServerExit::zero);
    case Fwa1Install::not_stored:
        sic_set_step_reason(conn, "the control key of %s could not be stored in the keys file", peer);
        return fail(conn, side, SICAUTH_ERR_VERIFY, ServerExit::zero);
    }
    return go_on(conn, side, side.check_key);
}

static int read_challenge(FwConn *conn, const Fwn1Side &side, fwset *msg)
{
    const char *peer = peer_name(conn);
    if (!peer)
        return no_peer(conn, side);
    if (!msg) {
        FWN1_DEBUG("fwd_authenticate_fwn1: %d: reply: peer=%s. no chal", conn->fd, peer);
        return fail(conn, side, FWN1_ERR_UNDECODABLE, ServerExit::notok);
    }
    sicFWstruct *rec = record_of(conn);
    fwset *answer = fwn1_answer_challenge(rec->keys, peer, msg, rec->challenge);
    if (!answer) {
        // This end still holds the key; the peer holds only a password
        // again and starts the control-key exchange over.
        if (auth_msg_set_is(msg, FWA1_INIT_NAME))
            sic_set_step_reason(conn,
                                "the peer sent an init message instead of a challenge: the control keys were "
                                "reset on the other end; " AUTH_PUT_SAME);
        return fail(conn, side, SICAUTH_ERR_MAKE_MESSAGE, ServerExit::error);
    }
    const int rc = send_set(conn, side, answer, FWN1_ANSWER_SENT);
    if (rc != 1 || !side.server)
        return rc;
    // The client sends its answer without waiting for this one: the server
    // holds its own back until it has checked the client's, so that it
    // leaves in one write with the result or the failure, and asks for the
    // client's answer at once.
    sic_server_hold_answer(conn);
    return go_on(conn, side, FWN1_ANSWER_SENT);
}

static int read_answer(FwConn *conn, const Fwn1Side &side, fwset *msg)
{
    const char *peer = peer_name(conn);
    if (!peer)
        return no_peer(conn, side);
    if (!msg) {
        FWN1_DEBUG("fwd_authenticate_fwn1: %d: reply: peer=%s. no answer", conn->fd, peer);
        return fail(conn, side, FWN1_ERR_UNDECODABLE, ServerExit::notok);
    }
    sicFWstruct *rec = record_of(conn);
    if (!fwn1_check_answer(rec->keys, peer, rec->challenge, msg)) {
        FWN1_DEBUG("%s: %d: wrong answer from %s", side.name, conn->fd, peer);
        sic_set_step_reason(
            conn,
            "the peer's answer did not verify under the key shared with %s: the two ends hold "
            "different keys; " AUTH_PUT_SAME,
            peer);
        return fail(conn, side, SICAUTH_ERR_VERIFY, ServerExit::notok);
    }
    // Back to the secure channel, which goes on at once; the restored
    // opaque releases this run's record.
    return auth_return_to_channel(conn, side.name);
}

// Each side's own states: the start and the control-key exchange.
// clang-format off
static constexpr Fwn1State client_own[] = {
    {0, "start", Fwn1Input::none, 0, start, {}},
    {1, "after names", Fwn1Input::none, 0, start, {}},
    {3, "check key", Fwn1Input::none, 0, check_key, {}},
    {4, "send init", Fwn1Input::none, 0, send_init, {}},
    {5, "init sent", Fwn1Input::none, 0, ask_length, {}},
    {6, "init length", Fwn1Input::length, 0, nullptr, {7, 0}},
    {7, "init", Fwn1Input::set, 0, read_init, {}},
};

static constexpr Fwn1State server_own[] = {
    {0, "start", Fwn1Input::none, 0, start, {}},
    {1, "after names", Fwn1Input::none, 0, start, {}},
    {2, "check key", Fwn1Input::none, 0, check_key, {}},
    {3, "send init", Fwn1Input::none, 0, send_init, {}},
    {4, "init sent", Fwn1Input::none, 0, ask_length, {}},
    {5, "init length", Fwn1Input::length, 0, nullptr, {6, 0}},
    {6, "init", Fwn1Input::set, 0, read_init, {}},
};

// The challenges and answers, the same states on both sides.
static constexpr Fwn1State challenge_states[] = {
    {FWN1_CHALLENGE_SENT, "challenge sent", Fwn1Input::none, 0, ask_length, {}},
    {FWN1_CHALLENGE_LEN, "challenge length", Fwn1Input::length, 0, nullptr, {FWN1_CHALLENGE, 1}},
    {FWN1_CHALLENGE, "challenge", Fwn1Input::set, 0, read_challenge, {}},
    {FWN1_ANSWER_SENT, "answer sent", Fwn1Input::none, 0, ask_length, {}},
    {FWN1_ANSWER_LEN, "answer length", Fwn1Input::length, 0, nullptr, {FWN1_ANSWER, 2}},
    {FWN1_ANSWER, "answer", Fwn1Input::set, 0, read_answer, {}},
};
// clang-format on

// A side's one table: its own states, then the shared ones.
template <size_t Own, size_t Shared>
static constexpr std::array<Fwn1State, Own + Shared> side_table(const Fwn1State (&own)[Own],
                                                                const Fwn1State (&shared)[Shared])
{
    std::array<Fwn1State, Own + Shared> rows{};
    for (size_t i = 0; i < Own; i++)
        rows[i] = own[i];
    for (size_t i = 0; i < Shared; i++)
        rows[Own + i] = shared[i];
    return rows;
}

static constexpr auto client_states = side_table(client_own, challenge_states);
static constexpr auto server_states = side_table(server_own, challenge_states);

static const Fwn1Side client_side = {
    "auth_fwn1_clnt_handler",
    auth_fwn1_clnt_handler,
    false,
    client_states,
    {"auth_fwn1_clnt_handler: illegal init message.", "auth_fwn1_clnt_handler: illegal 2nd message.",
     "auth_fwn1_clnt_handler: illegal 3rd message."},
    "auth_fwn1:%d: unknown state %d",
    3,
    4,
    5,
};

static const Fwn1Side server_side = {
    "auth_fwn1_srv_handler",
    auth_fwn1_srv_handler,
    true,
    server_states,
    {"auth_fwn1_srv_handler: illegal init message.", "auth_fwn1_srv_handler: illegal 2nd message.",
     "auth_fwn1_srv_handler: illegal 3rd message."},
    "auth_fwn1: %d: unknown state %d",
    2,
    3,
    4,
};

namespace {

// The fwn1 side's calls for the engine, bound to one handler call. No
// state refuses its input: a length is the frame's to check, and a message
// that does not decode reaches its step as null, which fails as the side
// does.
struct Fwn1Ops {
    FwConn *conn;
    const Fwn1Side &side;
    const void *data;

    int unknown(int state)
    {
        FWN1_DEBUG("fwd_authenticate_fwn1: %d: unknown state %d", conn->fd, state);
        sic_set_errno(conn, SICAUTH_ERR_INTERNAL, side.unknown_text, conn->fd, state);
        return 0;
    }

    std::optional<int> enter(const Fwn1State &row)
    {
        // The close callback notes how a peer ended the connection while
        // the descriptor still tells a reset from a close.
        if (!conn->end_cb)
            conn->end_cb = sic_auth_end_handler;
        // In a state that reads, a call without data only says that the
        // own bytes went out: a held answer that left alone.
        if (!data && row.input != Fwn1Input::none)
            return 1;
        sic_set_step(conn, side.name, row.name);
        return std::nullopt;
    }

    bool read(const Fwn1State &row, const void *bytes, int len, AuthGiven *in)
    {
        in->data = bytes;
        in->len = len;
        if (row.input == Fwn1Input::set) {
            in->msg.reset(auth_msg_parse_set(bytes, len, AuthMsgFamily::fwn1));
            if (!in->msg)
                sic_set_step_reason(conn, "the %s does not decode", row.name);
        }
        return true;
    }

    int refuse(const Fwn1State &row, hvStateRefusal)
    {
        FWN1_DEBUG("%s: %d: the input of the %s state was refused", side.name, conn->fd, row.name);
        return leave(row, fail(conn, side, SICAUTH_ERR_INTERNAL, ServerExit::error));
    }

    int step(const Fwn1State &row, const AuthGiven &in)
    {
        if (row.input == Fwn1Input::length)
            return auth_msg_ask_body(conn, in.data, in.len, AuthMsgFamily::fwn1, row.extra.next,
                                     side.illegal[row.extra.illegal]);
        return row.step(conn, side, in.msg.get());
    }

    int leave(const Fwn1State &row, int rc)
    {
        if (rc <= 0) {
            // A step that said nothing more of its failure: the message it
            // read was refused, or the step itself failed.
            if (row.input != Fwn1Input::none)
                sic_set_step_reason(conn, "the %s was refused", row.name);
            else
                sic_set_step_reason(conn, "the step failed");
            return rc;
        }
        // While the run goes on, the state it now waits in is the step an
        // end of the connection names.
        if (conn->handler == side.self)
            if (const Fwn1State *next = hvstate_find(side.states, conn->value))
                sic_set_step(conn, side.name, next->name);
        return rc;
    }
};

} // namespace

static int run_side(FwConn *conn, void *data, int len, const Fwn1Side &side)
{
    Fwn1Ops ops{conn, side, data};
    return hvstate_run<Fwn1State, AuthGiven>(side.states, conn->value, data, len, ops);
}

int auth_fwn1_clnt_handler(FwConn *conn, void *data, int len)
{
    return conn ? run_side(conn, data, len, client_side) : -1;
}

int auth_fwn1_srv_handler(FwConn *conn, void *data, int len)
{
    return conn ? run_side(conn, data, len, server_side) : -1;
}
