// Agreeing on a method with the server, and entering it: the method list
// of the current protocol, the single method of the older one.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "base/debug/debug_gate.h"
#include "sic/client/internal/sic_client_internal.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/internal/sic_reader.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/conn/sic_errors.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/query/sic_policy_query.h"

#define CLIENT_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// States of the negotiation.
enum : int { NEG_START = 0, NEG_COUNT = 2, NEG_NAME_LEN = 3, NEG_NAME = 4, NEG_DONE = 5 };
// States of the single-method choice.
enum : int { BC_START = 1, BC_NAME_LEN = 2, BC_NAME = 3 };

int sic__client_return(FwConn *conn)
{
    if (fwasync_handler_return(conn) < 0)
        return -1;
    return conn->handler ? conn->handler(conn, nullptr, 0) : -1;
}

// The chosen name, sent to the server.
static int choose_offered(FwConn *conn, SicClientConn *record)
{
    int ctx_id = 0;
    if (sic_get_fwconn_context_id(conn, &ctx_id) < 0) {
        CLIENT_DEBUG("sic_client_negotiate_auth_method: could not retrieve context id from conn");
        sic_set_errno(conn, SIC_ERR_CLIENT_BAD_INPUT, SIC_TXT_CLIENT_BAD_INPUT);
        return -1;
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
    conn->value = NEG_DONE;
    return 1;
}

static int negotiate_count(FwConn *conn, SicClientConn *record, uint32_t word)
{
    const int32_t n = int32_t(word);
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
    return sic__ask(conn, NEG_NAME_LEN, 4);
}

static int illegal_name(FwConn *conn, const char *who)
{
    CLIENT_DEBUG("%s: illegal authname.", who);
    sic_set_errno(conn, SIC_ERR_CLIENT_NEGOTIATION, SIC_TXT_NEGOTIATION);
    return -1;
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

// Refuses input in a state that reads none, or a missing one where the
// state reads some.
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

int sic_client_negotiate_auth_method(FwConn *conn, void *data, int len)
{
    SicClientConn *record = sub_record(conn);
    if (!record)
        return -1;
    const bool has_input = data && len > 0;
    SicInput in;
    switch (conn->value) {
    case NEG_START:
        if (has_input)
            return bad_input(conn);
        return sic__ask(conn, NEG_COUNT, 4);
    case NEG_COUNT:
        if (!has_input)
            return no_input(conn);
        if (sic__read_input(data, len, SicInputKind::word, 0, &in) < 0)
            return bad_input(conn);
        return negotiate_count(conn, record, in.word);
    case NEG_NAME_LEN: {
        if (!has_input)
            return no_input(conn);
        if (sic__read_input(data, len, SicInputKind::word, 0, &in) < 0)
            return illegal_name(conn, "sic_client_negotiate_auth_method");
        const int32_t name_len = int32_t(in.word);
        if (name_len < 1 || name_len > SIC_METHOD_NAME_MAX)
            return illegal_name(conn, "sic_client_negotiate_auth_method");
        return sic__ask(conn, NEG_NAME, uint32_t(name_len));
    }
    case NEG_NAME: {
        if (sic__read_input(data, len, SicInputKind::text, SIC_METHOD_NAME_MAX, &in) < 0)
            return illegal_name(conn, "sic_client_negotiate_auth_method");
        const char *name = in.text;
        if (!(record->offered[record->next_offered] = strdup(name))) {
            CLIENT_DEBUG("sic_client_negotiate_auth_method: could not allocate mem.");
            sic_set_errno(conn, SIC_ERR_CLIENT_NEGOTIATION_MEMORY, SIC_TXT_CLIENT_MEMORY);
            return -1;
        }
        if (++record->next_offered < record->n_offered)
            return sic__ask(conn, NEG_NAME_LEN, 4);
        return choose_offered(conn, record);
    }
    case NEG_DONE:
        return sic__client_return(conn);
    default:
        CLIENT_DEBUG("sic_client_negotiate_auth_method: state %d does not exist.", conn->value);
        sic_set_errno(conn, SIC_ERR_CLIENT_STATE, SIC_TXT_STATE, conn->fd, "sic_client_negotiate_auth_method",
                      conn->value);
        return -1;
    }
}

// The single method an old server names, if the policy allows it.
static int bc_choose(FwConn *conn, SicClientConn *record, char *name)
{
    char *offer[1] = {name};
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

int sic_client_bc_choose_auth(FwConn *conn, void *data, int len)
{
    SicClientConn *record = sub_record(conn);
    if (!record)
        return -1;
    const bool has_input = data && len > 0;
    SicInput in;
    switch (conn->value) {
    case BC_START:
        return sic__ask(conn, BC_NAME_LEN, 4);
    case BC_NAME_LEN: {
        if (!has_input)
            return bad_input(conn);
        const int32_t name_len =
            sic__read_input(data, len, SicInputKind::word, 0, &in) < 0 ? -1 : int32_t(in.word);
        if (name_len < 1 || name_len > SIC_METHOD_NAME_MAX) {
            CLIENT_DEBUG("sic_client_bc_choose_auth: illegal auth method name.");
            sic_set_errno(conn, SIC_ERR_NEGOTIATION, SIC_TXT_ILLEGAL_METHOD_NAME);
            return -1;
        }
        return sic__ask(conn, BC_NAME, uint32_t(name_len));
    }
    case BC_NAME: {
        if (!has_input)
            return bad_input(conn);
        if (sic__read_input(data, len, SicInputKind::text, SIC_METHOD_NAME_MAX, &in) < 0)
            return illegal_name(conn, "sic_client_bc_choose_auth");
        // The policy's offer list is of mutable texts; it does not write them.
        return bc_choose(conn, record, const_cast<char *>(in.text));
    }
    default:
        CLIENT_DEBUG("sic_client_bc_choose_auth: state %d does not exist", conn->value);
        sic_set_errno(conn, SIC_ERR_CLIENT_STATE, SIC_TXT_STATE, conn->fd, "sic_client_bc_choose_auth",
                      conn->value);
        return -1;
    }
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
