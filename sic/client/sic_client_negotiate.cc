// Agreeing on a method with the server, and entering it: the method list
// of the current protocol, the single method of the older one.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "base/debug/debug_gate.h"
#include "sic/client/internal/sic_client_internal.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/internal/sic_reader.h"
#include "sic/conn/internal/sic_state_table.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/conn/sic_errors.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/methods/sic_method_table.h"
#include "sic/query/sic_policy_query.h"

#define CLIENT_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// States of the negotiation.
enum : int { NEG_START = 0, NEG_COUNT = 2, NEG_NAME_LEN = 3, NEG_NAME = 4 };
// States of the single-method choice.
enum : int { BC_START = 1, BC_NAME_LEN = 2, BC_NAME = 3 };

int sic__client_return(FwConn *conn)
{
    if (fwasync_handler_return(conn) < 0)
        return -1;
    return conn->handler ? conn->handler(conn, nullptr, 0) : -1;
}

using ClientSubState = SicState<SicClientConn>;

// Moves to a state that reads input and asks for it: its table row gives
// the size, or len does for a name the server announced the length of.
static int neg_ask(FwConn *conn, int state, uint32_t len = 0);
static int bc_ask(FwConn *conn, int state, uint32_t len = 0);

// The refusals of the two sub-handlers.
static int bad_input(FwConn *conn)
{
    sic_set_errno(conn, SIC_ERR_CLIENT_BAD_INPUT, SIC_TXT_CLIENT_BAD_INPUT);
    return -1;
}

static int no_input(FwConn *conn)
{
    sic_set_errno(conn, SIC_ERR_CLIENT_NO_INPUT, SIC_TXT_CLIENT_NO_INPUT);
    return -1;
}

static int illegal_name(FwConn *conn, const char *who)
{
    CLIENT_DEBUG("%s: illegal authname.", who);
    sic_set_errno(conn, SIC_ERR_CLIENT_NEGOTIATION, SIC_TXT_NEGOTIATION);
    return -1;
}

static int neg_illegal_name(FwConn *conn)
{
    return illegal_name(conn, "sic_client_negotiate_auth_method");
}

static int bc_illegal_name(FwConn *conn)
{
    return illegal_name(conn, "sic_client_bc_choose_auth");
}

static int bc_illegal_name_len(FwConn *conn)
{
    CLIENT_DEBUG("sic_client_bc_choose_auth: illegal auth method name.");
    sic_set_errno(conn, SIC_ERR_NEGOTIATION, SIC_TXT_ILLEGAL_METHOD_NAME);
    return -1;
}

// The chosen name, sent to the server.
static int choose_offered(FwConn *conn, SicClientConn *record)
{
    int ctx_id = 0;
    if (sic_get_fwconn_context_id(conn, &ctx_id) < 0) {
        CLIENT_DEBUG("sic_client_negotiate_auth_method: could not retrieve context id from conn");
        return bad_input(conn);
    }
    const char *chosen =
        policy_choose(record->handle, conn, record->own_name, record->wanted, record->server_port,
                      record->service, record->n_offered, record->offered, ctx_id);
    if (!chosen) {
        CLIENT_DEBUG("sic_client_negotiate_auth_method: policy choose failed.");
        sic_set_errno(conn, SIC_ERR_CLIENT_CHOOSE, SIC_TXT_CLIENT_CHOOSE,
                      record->service ? record->service : "");
        return -1;
    }
    conn->sic_method = chosen;
    if (fwasync_conn_send_str(conn, chosen) < 0) {
        CLIENT_DEBUG("sic_client_negotiate_auth_method: could not send auth name.");
        sic_set_errno(conn, SIC_ERR_CLIENT_SEND_METHOD, SIC_TXT_CLIENT_SEND_METHOD, chosen);
        return -1;
    }
    // A server asked for under the own name is taken for this host, and a
    // policy that names its peers has no method for that: its deny ends
    // the connection, and only here is it known why.
    const SicMethodRow *row = sic_method_row(chosen);
    const char *own = sic_get_my_sic_name(record->handle);
    if (record->asked_for_self && row && row->family == SicMethodFamily::deny && own)
        sic_set_step_reason(conn,
                            "the server SIC name asked for, %s, is this end's own, so the policy takes the "
                            "server for this host and denies it: each end needs a certificate of its own, "
                            "and the server's subject is the name to ask for",
                            own);
    // The handshake goes on at once instead of on the write's completion:
    // the method's first message then leaves in the same write as the
    // choice, and the method's completion call waits for both. Two small
    // writes would have the second wait under Nagle for the server's ACK of
    // the first, a delayed one, since the server waits for that message.
    return sic__sent_more(conn, sic__client_return(conn));
}

static int neg_start(FwConn *conn, SicClientConn *, const SicInput &)
{
    return neg_ask(conn, NEG_COUNT);
}

static int neg_count(FwConn *conn, SicClientConn *record, const SicInput &in)
{
    const int32_t n = int32_t(in.word);
    if (n < 1 || n > SIC_MAX_OFFERED) {
        CLIENT_DEBUG("sic_client_negotiate_auth_method: The server sent illegal number of auth methods.");
        sic_set_errno(conn, SIC_ERR_CLIENT_NO_METHODS, SIC_TXT_CLIENT_NO_METHODS);
        return -1;
    }
    record->offered = static_cast<char **>(calloc(size_t(n), sizeof(char *)));
    if (!record->offered) {
        CLIENT_DEBUG("sic_client_negotiate_auth_method: could not allocate mem.");
        sic_set_errno(conn, SIC_ERR_CLIENT_NEGOTIATION_MEMORY, SIC_TXT_CLIENT_MEMORY);
        return -1;
    }
    record->n_offered = n;
    record->next_offered = 0;
    return neg_ask(conn, NEG_NAME_LEN);
}

static int neg_name_len(FwConn *conn, SicClientConn *, const SicInput &in)
{
    const int32_t name_len = int32_t(in.word);
    if (name_len < 1 || name_len > SIC_METHOD_NAME_MAX)
        return neg_illegal_name(conn);
    return neg_ask(conn, NEG_NAME, uint32_t(name_len));
}

static int neg_name(FwConn *conn, SicClientConn *record, const SicInput &in)
{
    if (!(record->offered[record->next_offered] = strdup(in.text))) {
        CLIENT_DEBUG("sic_client_negotiate_auth_method: could not allocate mem.");
        sic_set_errno(conn, SIC_ERR_CLIENT_NEGOTIATION_MEMORY, SIC_TXT_CLIENT_MEMORY);
        return -1;
    }
    if (++record->next_offered < record->n_offered)
        return neg_ask(conn, NEG_NAME_LEN);
    return choose_offered(conn, record);
}

// The method negotiation. Its first state runs when the handler is pushed
// and takes no input of the server; sending the chosen name returns to the
// client handler at once, so no state waits for that send.
// clang-format off
static const ClientSubState neg_states[] = {
    {NEG_START, "start", SicInputKind::none, 0, neg_start, {bad_input, bad_input}},
    {NEG_COUNT, "method count", SicInputKind::word, 0, neg_count, {no_input, bad_input}},
    {NEG_NAME_LEN, "method name length", SicInputKind::word, 0, neg_name_len, {no_input, neg_illegal_name}},
    {NEG_NAME, "method name", SicInputKind::text, SIC_METHOD_NAME_MAX, neg_name,
     {neg_illegal_name, neg_illegal_name}},
};
// clang-format on

static int neg_ask(FwConn *conn, int state, uint32_t len)
{
    return sic__state_ask<ClientSubState>(neg_states, conn, state, len);
}

// The client's record, which both sub-handlers take as their opaque; null,
// with the error set, when the connection has none.
static SicClientConn *sub_record(FwConn *conn)
{
    auto *record = static_cast<SicClientConn *>(conn->opaque);
    if (!record)
        sic_set_errno(conn, SIC_ERR_CLIENT_NO_OPAQUE, SIC_TXT_CLIENT_NO_OPAQUE);
    return record;
}

namespace {

// The calls of both sub-handlers for the engine. A state neither table has
// ends the handshake, named after its handler.
struct ClientSubOps : SicSubOps<SicClientConn> {
    const char *who;

    int unknown(int state)
    {
        CLIENT_DEBUG("%s: state %d does not exist.", who, state);
        sic_set_errno(conn, SIC_ERR_CLIENT_STATE, SIC_TXT_STATE, conn->fd, who, state);
        return -1;
    }
};

} // namespace

int sic_client_negotiate_auth_method(FwConn *conn, void *data, int len)
{
    SicClientConn *record = sub_record(conn);
    if (!record)
        return -1;
    ClientSubOps ops{{{conn, record}}, "sic_client_negotiate_auth_method"};
    return hvstate_run<ClientSubState, SicInput>(neg_states, conn->value, data, len, ops);
}

static int bc_start(FwConn *conn, SicClientConn *, const SicInput &)
{
    return bc_ask(conn, BC_NAME_LEN);
}

static int bc_name_len(FwConn *conn, SicClientConn *, const SicInput &in)
{
    const int32_t name_len = int32_t(in.word);
    if (name_len < 1 || name_len > SIC_METHOD_NAME_MAX)
        return bc_illegal_name_len(conn);
    return bc_ask(conn, BC_NAME, uint32_t(name_len));
}

// The single method an old server names, if the policy allows it.
static int bc_name(FwConn *conn, SicClientConn *record, const SicInput &in)
{
    // The policy's offer list is of mutable texts; it does not write them.
    char *offer[1] = {const_cast<char *>(in.text)};
    const char *chosen = bc_policy_choose(record->handle, conn, record->own_name, conn->sic_peer,
                                          record->server_port, record->service, 1, offer, conn->ctx_id);
    if (!chosen) {
        CLIENT_DEBUG("sic_client_bc_choose_auth: could not choose auth method.");
        sic_set_errno(conn, SIC_ERR_CLIENT_CHOOSE, SIC_TXT_CLIENT_CHOOSE,
                      record->service ? record->service : "");
        return -1;
    }
    conn->sic_method = chosen;
    return sic__client_return(conn);
}

// The single-method choice of the older protocol. Its first state runs
// when the handler is pushed and takes no input.
static const ClientSubState bc_states[] = {
    {BC_START, "start", SicInputKind::ignored, 0, bc_start, {bad_input, bad_input}},
    {BC_NAME_LEN, "method name length", SicInputKind::word, 0, bc_name_len, {bad_input, bc_illegal_name_len}},
    {BC_NAME, "method name", SicInputKind::text, SIC_METHOD_NAME_MAX, bc_name, {bad_input, bc_illegal_name}},
};

static int bc_ask(FwConn *conn, int state, uint32_t len)
{
    return sic__state_ask<ClientSubState>(bc_states, conn, state, len);
}

int sic_client_bc_choose_auth(FwConn *conn, void *data, int len)
{
    SicClientConn *record = sub_record(conn);
    if (!record)
        return -1;
    ClientSubOps ops{{{conn, record}}, "sic_client_bc_choose_auth"};
    return hvstate_run<ClientSubState, SicInput>(bc_states, conn->value, data, len, ops);
}

int sic_client_call_auth_func(FwConn *conn)
{
    auto *record = static_cast<SicClientConn *>(conn->opaque);
    if (!conn->sic_method) {
        CLIENT_DEBUG("%s: no auth type defined.", "sic_client_call_auth_func");
        return -1;
    }
    SicAuthHandler *slot = sic_get_auth_handler(record->handle, conn->sic_method);
    if (!slot || !slot->client) {
        TD_ERROR_LINE(0, "%s: Unknown authntication type %s.", "sic_client_call_auth_func", conn->sic_method);
        sic_set_errno(conn, SIC_ERR_CLIENT_NO_SUCH_METHOD, SIC_TXT_CLIENT_NO_SUCH_METHOD, conn->sic_method);
        return 0;
    }
    if (fwasync_handler_call(conn, slot->client, SICC_ASK_RESULT) < 0)
        return -1;
    if (slot->save_opaque) {
        CLIENT_DEBUG("%s: calling save_opaque_cb, defs = %p.", "sic_client_call_auth_func",
                     slot->client_opaque);
        slot->save_opaque(slot->name, slot->client_opaque);
    }
    fwasync_set_opaque(conn, slot->client_opaque, nullptr);
    int rc = slot->client(conn, nullptr, 0);
    // A method that returned at once leaves the handshake to go on.
    if (rc == 1 && conn->handler == sic_client_handler && conn->value == SICC_ASK_RESULT)
        return sic_client_handler(conn, nullptr, 0);
    return rc;
}
