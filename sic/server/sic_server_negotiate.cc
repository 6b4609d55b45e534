// Offering the methods the policy allows and reading the client's choice;
// for old clients, dictating the single method.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "base/debug/debug_gate.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/internal/sic_reader.h"
#include "sic/conn/internal/sic_state_table.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/conn/sic_errors.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/query/sic_policy_query.h"
#include "sic/server/internal/sic_server_internal.h"

#define SERVER_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)
#define SERVER_TOPIC(...) TD_TOPIC_LINE("SIC", 1, 0, __VA_ARGS__)

// States of the negotiation.
enum : int { NEG_OFFER = 2, NEG_ASK_LEN = 3, NEG_LEN = 4, NEG_CHOICE = 5 };

// Longest method name read from a client, with its NUL.
constexpr int SIC_SERVER_METHOD_NAME_MAX = 257;

static const char *printable_peer(FwConn *conn, char *buf, int size)
{
    sic_get_peer_name(conn->sic_peer, buf, size);
    return buf;
}

// Returns from the negotiation to the server handler and lets it go on.
static int return_to_server(FwConn *conn)
{
    if (fwasync_handler_return(conn) < 0)
        return -1;
    return conn->handler ? conn->handler(conn, nullptr, 0) : -1;
}

int fwd_negot_handler_put(FwConn *conn, int return_state)
{
    void *record = conn->opaque;
    if (fwasync_handler_call(conn, fwd_negotiate_auth_method, return_state) < 0)
        return -1;
    fwasync_set_opaque(conn, record, nullptr);
    conn->value = NEG_OFFER;
    return 0;
}

static void keep_methods(SicServerConn *record, int count, char **names)
{
    for (int i = 0; record->methods && i < record->n_methods; i++)
        free(record->methods[i]);
    free(record->methods);
    record->n_methods = count;
    record->methods = names;
}

using ServerSubState = SicState<SicServerConn>;

// Moves to a state that reads input and asks for it: its table row gives
// the size, or len does for the name the client announced the length of.
static int negotiation_ask(FwConn *conn, int state, uint32_t len = 0);

// The refusals of the negotiation.
static int bad_input(FwConn *conn)
{
    sic_set_errno(conn, SIC_ERR_SERVER_BAD_INPUT, SIC_TXT_SERVER_BAD_INPUT);
    return -1;
}

static int no_input(FwConn *conn)
{
    sic_set_errno(conn, SIC_ERR_SERVER_NO_INPUT, SIC_TXT_SERVER_NO_INPUT);
    return -1;
}

static int illegal_choice_len(FwConn *conn)
{
    SERVER_DEBUG("negot_auth_method: illegal authname.");
    sic_set_errno(conn, SIC_ERR_NEGOTIATION, "auth negotiation error.");
    return -1;
}

static int illegal_choice(FwConn *conn)
{
    SERVER_DEBUG("server_negot_auth: illegal authname.");
    sic_set_errno(conn, SIC_ERR_NEGOTIATION, "auth negotiation error.");
    return -1;
}

static int offer(FwConn *conn, SicServerConn *record, const SicInput &)
{
    int count = 0;
    char **names = nullptr;
    const char *service = record->service ? record->service : "";
    if (policy_query(sic__server_handle(record), conn, record->own_name, record->client_name,
                     conn->local_port, service, &count, &names) < 0) {
        char peer[256];
        SERVER_DEBUG("fwd_negotiate_auth_method: could not find policy for sic type %s", service);
        sic_set_errno(conn, SIC_ERR_SERVER_NO_METHOD_FOR_PEER, SIC_TXT_SERVER_NO_METHOD_FOR_PEER, service,
                      printable_peer(conn, peer, sizeof peer));
        return -1;
    }
    keep_methods(record, count, names);
    if (count == 0 || strcmp(names[0], "deny") == 0) {
        char peer[256];
        SERVER_TOPIC("SIC Error: Server could not find authentication method for service %s. Peer is %s",
                     service, printable_peer(conn, peer, sizeof peer));
    }
    if (fwasync_conn_send_int(conn, uint32_t(count)) < 0) {
        sic_set_errno(conn, SIC_ERR_SERVER_SEND_METHOD_COUNT, SIC_TXT_SERVER_SEND_METHOD_COUNT, count);
        return -1;
    }
    for (int i = 0; i < count; i++) {
        if (fwasync_conn_send_str(conn, names[i]) < 0) {
            sic_set_errno(conn, SIC_ERR_SERVER_SEND_METHOD, SIC_TXT_SERVER_SEND_METHOD, names[i]);
            return -1;
        }
    }
    conn->value = NEG_ASK_LEN;
    return 1;
}

static int ask_choice_len(FwConn *conn, SicServerConn *, const SicInput &)
{
    return negotiation_ask(conn, NEG_LEN);
}

static int choice_len(FwConn *conn, SicServerConn *, const SicInput &in)
{
    const int32_t len = int32_t(in.word);
    if (len < 1 || len > SIC_SERVER_METHOD_NAME_MAX)
        return illegal_choice_len(conn);
    return negotiation_ask(conn, NEG_CHOICE, uint32_t(len));
}

static int choice(FwConn *conn, SicServerConn *record, const SicInput &in)
{
    const char *name = in.text;
    bool offered = false;
    for (int i = 0; i < record->n_methods && !offered; i++)
        offered = strcmp(record->methods[i], name) == 0;
    const char *registered = offered ? sic_check_if_auth_exist(sic__server_handle(record), name) : nullptr;
    if (!registered) {
        conn->sic_method = nullptr;
        sic_set_errno(conn, SIC_ERR_SERVER_CLIENT_METHOD_NOT_INITIALIZED,
                      SIC_TXT_SERVER_CLIENT_METHOD_NOT_INITIALIZED, name);
        return -1;
    }
    conn->sic_method = registered;
    return return_to_server(conn);
}

// The negotiation. The offer runs when the handler is pushed, whatever
// the call holds; the client's choice comes as a length and a name.
// clang-format off
static const ServerSubState negotiation_states[] = {
    {NEG_OFFER, "offer", SicInputKind::ignored, 0, offer, {bad_input, bad_input}},
    {NEG_ASK_LEN, "ask choice length", SicInputKind::none, 0, ask_choice_len, {bad_input, bad_input}},
    {NEG_LEN, "choice length", SicInputKind::word, 0, choice_len, {no_input, illegal_choice_len}},
    {NEG_CHOICE, "choice", SicInputKind::text, SIC_SERVER_METHOD_NAME_MAX, choice,
     {no_input, illegal_choice}},
};
// clang-format on

static int negotiation_ask(FwConn *conn, int state, uint32_t len)
{
    return sic__state_ask<ServerSubState>(negotiation_states, conn, state, len);
}

namespace {

// The negotiation's calls for the engine: it names its steps, and a step
// that failed without saying more is named after what it read.
struct NegotiationOps : SicSubOps<SicServerConn> {
    int unknown(int state)
    {
        SERVER_DEBUG("fwd_negotiate_auth_method: no such state %d.", state);
        sic_set_errno(conn, SIC_ERR_SERVER_STATE, SIC_TXT_STATE, conn->fd, "sic_server_handler", state);
        return -1;
    }

    std::optional<int> enter(const ServerSubState &row)
    {
        // The handshake's end handler waits on the level below and runs
        // once the descriptor is closed: the negotiation's own notes how
        // the peer ended the connection while the socket still tells a
        // reset from a close.
        if (!conn->end_cb)
            conn->end_cb = sic_note_conn_end;
        sic_set_step(conn, "fwd_negotiate_auth_method", row.name);
        return std::nullopt;
    }

    int leave(const ServerSubState &row, int rc)
    {
        if (conn->handler != fwd_negotiate_auth_method)
            return rc;
        // A step that said nothing more of its failure: the input it read
        // was refused, or the step itself failed.
        if (rc <= 0 && (row.input == SicInputKind::word || row.input == SicInputKind::text))
            sic_set_step_reason(conn, "the %s was refused", row.name);
        else if (rc <= 0)
            sic_set_step_reason(conn, "the step failed");
        else if (const ServerSubState *next = hvstate_find<ServerSubState>(negotiation_states, conn->value))
            sic_set_step(conn, "fwd_negotiate_auth_method", next->name);
        return rc;
    }
};

} // namespace

int fwd_negotiate_auth_method(FwConn *conn, void *data, int len)
{
    auto *record = static_cast<SicServerConn *>(conn->opaque);
    if (!record) {
        sic_set_errno(conn, SIC_ERR_SERVER_NO_OPAQUE, SIC_TXT_SERVER_NO_OPAQUE);
        return -1;
    }
    NegotiationOps ops{{{conn, record}}};
    return hvstate_run<ServerSubState, SicInput>(negotiation_states, conn->value, data, len, ops);
}

int sic_server_bc_choose_auth(FwConn *conn)
{
    auto *record = static_cast<SicServerConn *>(conn->opaque);
    if (!record) {
        SERVER_DEBUG("sic_server_bc_choose_auth: opaque of connection %d is null", conn->fd);
        return 1;
    }
    int count = 0;
    char **names = nullptr;
    const char *service = record->service ? record->service : "";
    char peer[256];
    SicHandle *handle = sic__server_handle(record);
    const char *own = FwPeer_sicname(record->server->myaddr);
    if (bc_policy_query(handle, conn, own ? own : "", conn->sic_peer, conn->local_port, service, &count,
                        &names, fwasync_get_ctx_id(conn)) < 0) {
        SERVER_DEBUG("sic_server_bc_choose_auth: could not find authentication.");
        sic_set_errno(conn, SIC_ERR_SERVER_NO_METHOD_FOR_PEER, SIC_TXT_SERVER_NO_METHOD_FOR_OLD_PEER, service,
                      printable_peer(conn, peer, sizeof peer));
        return -1;
    }
    keep_methods(record, count, names);
    if (count == 0 || strcmp(names[0], "deny") == 0) {
        sic_set_errno(conn, SIC_ERR_SERVER_NO_METHOD, SIC_TXT_SERVER_NO_METHOD, service,
                      printable_peer(conn, peer, sizeof peer));
        SERVER_DEBUG(
            "sic_server_bc_choose_auth: sic backward compitability require at least one auth method.");
        return -1;
    }
    const char *method = sic_check_if_auth_exist(handle, names[0]);
    conn->sic_method = method;
    if (!method || fwasync_conn_send_str(conn, method) < 0) {
        sic_set_errno(conn, SIC_ERR_SERVER_SEND_METHOD, SIC_TXT_SERVER_SEND_METHOD, names[0]);
        return -1;
    }
    return 1;
}
