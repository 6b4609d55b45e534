// The server handshake's main handler, one state per step.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/debug/debug_gate.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/conn/sic_errors.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/handover/sic_handover.h"
#include "sic/names/sic_exchange_names.h"
#include "sic/policy/pm_services.h"
#include "sic/query/sic_policy_query.h"
#include "sic/server/internal/sic_server_internal.h"

#define SERVER_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// The service name of log clients of the oldest protocol.
static const char log_bc_service[] = "log_bc_sic_type";

// Asks the connection for the next input. While a handed-over record is
// replayed the input comes from the record instead: the handshake moves on
// and notes the length the next recorded input must have.
static int ask(FwConn *conn, int state, uint32_t len)
{
    auto *record = static_cast<SicServerConn *>(conn->opaque);
    if (!record->replaying)
        return sic__ask(conn, state, len);
    conn->value = state;
    record->replay_want = len;
    return 1;
}

static int go_on(FwConn *conn, int state)
{
    conn->value = state;
    return sic_server_handler(conn, nullptr, 0);
}

// Names the service of the record and the connection's status.
static int set_service(FwConn *conn, SicServerConn *record, const char *name)
{
    char *copy = strdup(name);
    SicConnStatus *status = sic__conn_status(conn);
    char *status_copy = status ? strdup(name) : nullptr;
    if (!copy || (status && !status_copy)) {
        free(copy);
        free(status_copy);
        return -1;
    }
    free(record->service);
    record->service = copy;
    if (status) {
        free(status->service);
        status->service = status_copy;
    }
    return 0;
}

int sic_server_set_version(FwConn *conn, const void *data)
{
    auto *record = static_cast<SicServerConn *>(conn->opaque);
    uint32_t v = sic__be32_at(data);
    if (v == 0) {
        SERVER_DEBUG("sic_server_set_version: %d: version 0 ends connection", conn->fd);
        sic_set_errno(conn, SIC_ERR_SERVER_NO_VERSION, SIC_TXT_SERVER_NO_VERSION);
        return 0;
    }
    if (v > SIC_SERVER_VERSION)
        v = SIC_SERVER_VERSION;
    conn->sic_version = v;
    SERVER_DEBUG("sic_server_set_version: %d protocol version is %x", conn->fd, v);
    // A handed-over client already has the demultiplexer's answer.
    if (record->replaying)
        return 1;
    if (v <= SIC_SERVER_OLD_MAX && record->server->log_server) {
        // An old log client reads a length of 9 and the version as text.
        char text[9];
        snprintf(text, sizeof text, "%08x", SIC_SERVER_VERSION);
        if (fwasync_conn_send_str(conn, text) < 0) {
            sic_set_errno(conn, SIC_ERR_SERVER_SEND_VERSION, SIC_TXT_SERVER_SEND_VERSION_TEXT, text);
            return -1;
        }
        return 1;
    }
    if (fwasync_conn_send_int(conn, SIC_SERVER_VERSION) < 0) {
        sic_set_errno(conn, SIC_ERR_SERVER_SEND_VERSION, SIC_TXT_SERVER_SEND_VERSION,
                      int(SIC_SERVER_VERSION));
        return -1;
    }
    return 1;
}

// Names the service of the number the client sent; -1 when the policy does
// not know it (135 recorded).
static int take_service(FwConn *conn, SicServerConn *record, uint16_t number, const char *who)
{
    const char *name = PM_service_get_name(record->server->policy, number);
    if (!name) {
        SERVER_DEBUG("%s: unknown sic type %d (0x%x)", who, int(number), unsigned(number));
        sic_set_errno(conn, SIC_ERR_SERVER_UNKNOWN_SERVICE, SIC_TXT_SERVER_UNKNOWN_SERVICE, int(number),
                      unsigned(number));
        return -1;
    }
    if (set_service(conn, record, name) < 0)
        return -1;
    SERVER_DEBUG("sic_server_set_sic_type_str: %d security type is %s.", int(number), name);
    return 0;
}

int sic_server_send_my_sic_name(FwConn *conn)
{
    auto *record = conn ? static_cast<SicServerConn *>(conn->opaque) : nullptr;
    if (!record || !record->server) {
        SERVER_DEBUG("sic_server_send_my_sic_name: NULL parameter, conn=%p, opq=%p",
                     static_cast<void *>(conn), static_cast<void *>(record));
        return -1;
    }
    SicServer *server = record->server;
    if (take_service(conn, record, conn->sic_service, "sic_server_set_sic_type_str") < 0)
        return -1;
    const char *own = sic_get_my_sic_name(server->handle);
    const char *recorded = FwPeer_sicname(server->myaddr);
    if (!sic_is_empty_sic_name(own) && (!recorded || strcmp(own, recorded) != 0))
        FwPeer_set_sicname(server->myaddr, own);
    const char *name =
        strcmp(record->wanted, SIC_LOCAL_SIC_NAME) == 0 ? SIC_LOCAL_SIC_NAME : FwPeer_sicname(server->myaddr);
    snprintf(record->own_name, sizeof record->own_name, "%s", name ? name : "");
    if (fwasync_conn_send_str(conn, record->own_name) < 0) {
        SERVER_DEBUG("sic_server_send_my_sic_name: could not send own sic name %s", record->own_name);
        return -1;
    }
    conn->value = SICS_NEGOTIATE;
    return 1;
}

// Only the low byte of the client's service integer counts.
static uint16_t service_number(const void *data)
{
    return uint16_t(sic__be32_at(data) & 0xff);
}

// Runs the identity decision of a multi-identity server; 1, or 0 with the
// failure recorded under the text.
static int decide(FwConn *conn, const char *text)
{
    int rc = sic_server_set_sic_identity(conn);
    if (rc == 1 || rc == 0)
        return 1;
    sic_set_errno(conn, rc > 0 ? rc : SIC_ERR_AUTHENTICATION, "%s", text);
    return 0;
}

static int after_version(FwConn *conn, SicServerConn *record)
{
    SicServer *server = record->server;
    const bool old = conn->sic_version <= SIC_SERVER_OLD_MAX;
    if (old && server->log_server) {
        if (!server->handle) {
            SERVER_DEBUG("sic_server_handler: No SIC handle found on BC log conn - dropping conn");
            return 0;
        }
        conn->sic_service = uint16_t(-1);
        if (set_service(conn, record, log_bc_service) < 0)
            return -1;
        return go_on(conn, SICS_AFTER_METHOD_CHOICE);
    }
    if (!old)
        return ask(conn, SICS_SERVICE, 4);
    if (!server->handle) {
        if (server->decision_point != SIC_CTX_CLIENT_SIC_NAME &&
            server->decision_point != SIC_CTX_SERVER_SIC_NAME) {
            SERVER_DEBUG("sic_server_handler: No SIC handle on last decision state of BC conn (Server SIC "
                         "NAME state)");
            SERVER_DEBUG("sic_server_handler: Dropping connection (conn=%p)", static_cast<void *>(conn));
            return 0;
        }
        if (!decide(conn, "Failure to set SIC identity")) {
            SERVER_DEBUG("sic_server_handler: Failed to set SIC identity for BC connection (conn=%p)",
                         static_cast<void *>(conn));
            return 0;
        }
    }
    return ask(conn, SICS_OLD_SERVICE, 4);
}

// A length the client sent before a name: 1 to 257 bytes are read next.
static int name_len(FwConn *conn, const void *data, int next, const char *what)
{
    int32_t len = int32_t(sic__be32_at(data));
    if (len < 1 || len > SIC_SERVER_PEER_NAME_MAX) {
        SERVER_DEBUG("sic_server_handler: illegal %s sic name.", what);
        sic_set_errno(conn, SIC_ERR_ILLEGAL_SIC_NAME, "illegal %s sic name", what);
        return -1;
    }
    return ask(conn, next, uint32_t(len));
}

static int client_name(FwConn *conn, SicServerConn *record, const char *name, int len)
{
    if (!sic__wire_text_ok(name, len)) {
        sic_set_errno(conn, SIC_ERR_ILLEGAL_SIC_NAME, SIC_TXT_ILLEGAL_CLIENT_NAME);
        return -1;
    }
    snprintf(record->client_name, sizeof record->client_name, "%s", name);
    if (FwPeer_set_sicname(conn->sic_peer, name) < 0) {
        SERVER_DEBUG("sic_server_handler: could not set client sicname %s on peer %d.", name, conn->fd);
        sic_set_errno(conn, SIC_ERR_SERVER_SAVE_CLIENT_NAME, SIC_TXT_SERVER_SAVE_CLIENT_NAME, name, conn->fd);
        return -1;
    }
    SicServer *server = record->server;
    const bool wants_name = conn->sic_version >= SIC_SERVER_WANTS_NAME;
    if (!server->handle && (server->decision_point == SIC_CTX_CLIENT_SIC_NAME ||
                            (server->decision_point == SIC_CTX_SERVER_SIC_NAME && !wants_name))) {
        if (!decide(conn, "Failure to set SIC identity, in SIC_CTX_CLIENT_SIC_NAME decision point"))
            return 0;
    }
    if (!wants_name)
        return sic_server_send_my_sic_name(conn);
    return ask(conn, SICS_WANTED_NAME_LEN, 4);
}

// Keeps the server SIC name the client wants. With migration enabled a
// local name carries the number of the context that answers: the number
// becomes the connection's context id and the name is kept without it.
static int store_wanted(FwConn *conn, SicServerConn *record, const char *name)
{
    if (!record->server->migration || !sic_is_local_sic_name(name)) {
        snprintf(record->wanted, sizeof record->wanted, "%s", name);
        return 0;
    }
    int ctx_id = 0;
    if (sic_server_get_ctxid_from_local_sicname(name, &ctx_id) < 0) {
        SERVER_DEBUG("sic_server_set_destination_sic_name: wrong format of local sic name (%s),conn=%p", name,
                     static_cast<void *>(conn));
        sic_set_errno(conn, SIC_ERR_ILLEGAL_SIC_NAME, SIC_TXT_ILLEGAL_SERVER_NAME);
        return -1;
    }
    fwasync_set_ctx_id(conn, ctx_id);
    snprintf(record->wanted, sizeof record->wanted, "%s", SIC_LOCAL_SIC_NAME);
    return 0;
}

// The demultiplexer hands the connection to the process serving the wanted
// name. Either way the connection ends here, which closes this process's
// copy of the descriptor; the receiver holds its own.
static int hand_over(FwConn *conn, SicServerConn *record, const char *name)
{
    if (sic_server_hvsicdemux_delegate_connection(conn, record->server, record->demux, name) < 0) {
        SERVER_DEBUG("sic_server_handler: Failed to delegate connection ");
        return 0;
    }
    record->handed_over = 1;
    return 0;
}

static int wanted_name(FwConn *conn, SicServerConn *record, const char *name, int len)
{
    if (!sic__wire_text_ok(name, len)) {
        sic_set_errno(conn, SIC_ERR_ILLEGAL_SIC_NAME, SIC_TXT_ILLEGAL_SERVER_NAME);
        return -1;
    }
    if (record->demux)
        return hand_over(conn, record, name);
    if (store_wanted(conn, record, name) < 0)
        return -1;
    SicServer *server = record->server;
    if (!server->handle) {
        if (server->decision_point != SIC_CTX_SERVER_SIC_NAME) {
            SERVER_DEBUG("sic_server_handler: No SIC handle on last decision state of the conn (Server SIC "
                         "NAME state)");
            SERVER_DEBUG("sic_server_handler: Dropping connection");
            return 0;
        }
        if (!decide(conn, "Failure to set SIC identity"))
            return 0;
    }
    int rc = sic_server_send_my_sic_name(conn);
    // The decision may have given the record a server of its own.
    server = record->server;
    if (rc != 1 || !server->migration || server->migration_stage != SIC_MIGR_SERVER_SIC_NAME)
        return rc;
    if (sic_server_do_migration_phase1(record->fd, server, conn, record->client_name, record->wanted) < 0) {
        SERVER_DEBUG("sic_server_handler: migration failed - aborting connection, migration stage is "
                     "SIC_MIGR_SERVER_SIC_NAME");
        return 0;
    }
    return 1;
}

static int old_service(FwConn *conn, SicServerConn *record, const void *data)
{
    const uint16_t number = service_number(data);
    conn->sic_service = number;
    if (take_service(conn, record, number, "sic_server_bc_get_command") < 0)
        return -1;
    if (number == 0)
        return 0;
    return go_on(conn, SICS_LOCAL_CHECK);
}

static int local_check(FwConn *conn, SicServerConn *record)
{
    int rc = fwd_server_localservice(sic__server_handle(record), conn, conn->local_port, record->service);
    if (rc == 1) {
        SERVER_DEBUG("sic_server_handler: %s is local command \n", record->service);
        return go_on(conn, SICS_SEND_OK);
    }
    if (rc == 0)
        return go_on(conn, SICS_AFTER_METHOD_CHOICE);
    sic_set_errno(conn, SIC_ERR_SERVER_LOCAL_IP_CHECK, SIC_TXT_SERVER_LOCAL_IP_CHECK);
    return -1;
}

static int after_method_choice(FwConn *conn, SicServerConn *record)
{
    if (conn->sic_version > SIC_SERVER_OLD_MAX)
        return go_on(conn, SICS_CALL_METHOD);
    int rc = conn_exchange_names_ex(conn, SICS_AFTER_NAMES, &record->server->dont_send_my_addrs);
    // A very old peer is known at once: no handler was pushed.
    if (rc == 1 && conn->handler == sic_server_handler && conn->value == SICS_AFTER_NAMES)
        return sic_server_handler(conn, nullptr, 0);
    return rc;
}

static int call_method(FwConn *conn, SicServerConn *record)
{
    const char *method = conn->sic_method ? conn->sic_method : "";
    SicAuthHandler *slot = sic_get_auth_handler(sic__server_handle(record), method);
    if (!slot || !slot->server) {
        TD_ERROR_LINE(0, "%s: Unknown authntication type %s.", "sic_server_call_auth_func", method);
        sic_set_errno(conn, SIC_ERR_SERVER_METHOD_NOT_INITIALIZED, SIC_TXT_SERVER_METHOD_NOT_INITIALIZED,
                      method);
        return 0;
    }
    if (fwasync_handler_call(conn, slot->server, SICS_SEND_OK) < 0)
        return -1;
    if (slot->save_opaque)
        slot->save_opaque(slot->name, slot->server_opaque);
    fwasync_set_opaque(conn, slot->server_opaque, nullptr);
    int rc = slot->server(conn, nullptr, 0);
    // A method that returned at once leaves the handshake to go on.
    if (rc == 1 && conn->handler == sic_server_handler && conn->value == SICS_SEND_OK)
        return sic_server_handler(conn, nullptr, 0);
    return rc;
}

static int send_ok(FwConn *conn)
{
    if (fwasync_conn_send_int(conn, 1) < 0) {
        sic_set_errno(conn, SIC_ERR_SERVER_SEND_OK, SIC_TXT_SERVER_SEND_OK);
        return -1;
    }
    conn->value = SICS_APPLICATION;
    return 1;
}

static int run_application(FwConn *conn, SicServerConn *record)
{
    sic__deadline_cancel(conn);
    SicServer *server = record->server;
    if (sic__server_stopped(server) || !server->handler) {
        sic_set_errno(conn, SIC_ERR_SERVER_NO_APP_HANDLER, SIC_TXT_SERVER_NO_APP_HANDLER);
        return -1;
    }
    FwConnHandler app = server->handler;
    void *app_opaque = server->opaque;
    if (fwasync_handler_call(conn, app, SICS_GIVEN_BACK) < 0)
        return -1;
    fwasync_set_opaque(conn, app_opaque, nullptr);
    return app(conn, app_opaque, 0);
}

static int given_back(FwConn *conn, SicServerConn *record)
{
    conn->timeout_handler = nullptr;
    conn->oob_handler = nullptr;
    fwasync_set_timeout(conn, sic__server_conn_timeout(record->server));
    return ask(conn, SICS_IDLE, 4);
}

static bool needs_input(int state)
{
    return state == SICS_VERSION || state == SICS_SERVICE || state == SICS_CLIENT_NAME_LEN ||
           state == SICS_OLD_SERVICE || state == SICS_WANTED_NAME_LEN || state == SICS_CLIENT_NAME ||
           state == SICS_WANTED_NAME;
}

static void no_input(FwConn *conn, int state)
{
    if (state == SICS_VERSION || state == SICS_SERVICE) {
        SERVER_DEBUG("%s: error - no input to handler.", "sic_server_handler");
        sic_set_errno(conn, SIC_ERR_SERVER_NO_INPUT_FOR, SIC_TXT_SERVER_NO_INPUT_FOR, "sic_server_handler");
    } else if (state == SICS_CLIENT_NAME || state == SICS_WANTED_NAME) {
        sic_set_errno(conn, SIC_ERR_SERVER_BAD_INPUT, SIC_TXT_SERVER_BAD_INPUT);
    } else {
        sic_set_errno(conn, SIC_ERR_SERVER_NO_INPUT, SIC_TXT_SERVER_NO_INPUT);
    }
}

// A replayed call must be one the demultiplexer can have recorded before it
// handed the connection over, with an input of the length the handshake
// asked for: the states read their input without checking its length. Only
// the wanted name may be shorter, when a local name lost its context number
// on the way.
static bool replay_fits(FwConn *conn, SicServerConn *record, int state, int len)
{
    static const int recorded[] = {SICS_VERSION,         SICS_AFTER_VERSION, SICS_SERVICE,
                                   SICS_CLIENT_NAME_LEN, SICS_CLIENT_NAME,   SICS_WANTED_NAME_LEN,
                                   SICS_WANTED_NAME};
    bool known = false;
    for (int r : recorded)
        known = known || r == state;
    const uint32_t want = record->replay_want;
    record->replay_want = 0;
    const bool fits = state == SICS_WANTED_NAME ? uint32_t(len) <= want : uint32_t(len) == want;
    if (!known || !fits) {
        SERVER_DEBUG("sic_server_handler: %d: cannot replay state %d with %d bytes of input", conn->fd, state,
                     len);
        return false;
    }
    return true;
}

int sic_server_handler(FwConn *conn, void *data, int len)
{
    auto *record = static_cast<SicServerConn *>(conn->opaque);
    if (!record) {
        sic_set_errno(conn, SIC_ERR_SERVER_NO_OPAQUE, SIC_TXT_SERVER_NO_OPAQUE);
        return 0;
    }
    if (!record->server) {
        SERVER_DEBUG("sic_server_handler: opq->server is NULL");
        return 0;
    }
    const int state = conn->value;
    if (record->demux && sic_hvsicdemux_add_tuple(record->demux, state, len, data) < 0) {
        SERVER_DEBUG("sic_server_handler: sic_hvsicdemux_add_tuple failed - dropping conn");
        return -1;
    }
    if (record->replaying && !replay_fits(conn, record, state, len))
        return -1;
    const bool has_input = data && len > 0;
    if (needs_input(state) && !has_input) {
        no_input(conn, state);
        return -1;
    }
    if ((state == SICS_AFTER_VERSION || state == SICS_NEGOTIATE) && has_input) {
        sic_set_errno(conn, SIC_ERR_SERVER_BAD_INPUT, SIC_TXT_SERVER_BAD_INPUT);
        return -1;
    }
    switch (state) {
    case SICS_IDLE:
        return ask(conn, SICS_IDLE, 4);
    case SICS_VERSION: {
        int rc = sic_server_set_version(conn, data);
        if (rc == 1)
            conn->value = SICS_AFTER_VERSION;
        return rc;
    }
    case SICS_AFTER_VERSION:
        return after_version(conn, record);
    case SICS_SERVICE:
        conn->sic_service = service_number(data);
        return ask(conn, SICS_CLIENT_NAME_LEN, 4);
    case SICS_CLIENT_NAME_LEN:
        return name_len(conn, data, SICS_CLIENT_NAME, "client");
    case SICS_CLIENT_NAME:
        return client_name(conn, record, static_cast<const char *>(data), len);
    case SICS_WANTED_NAME_LEN:
        return name_len(conn, data, SICS_WANTED_NAME, "server");
    case SICS_WANTED_NAME:
        return wanted_name(conn, record, static_cast<const char *>(data), len);
    case SICS_NEGOTIATE:
        if (fwd_negot_handler_put(conn, SICS_NEGOTIATED) < 0) {
            sic_set_errno(conn, SIC_ERR_NEGOTIATION, SIC_TXT_SERVER_NEGOTIATION);
            return -1;
        }
        return fwd_negotiate_auth_method(conn, nullptr, 0);
    case SICS_NEGOTIATED:
        return go_on(conn, SICS_AFTER_METHOD_CHOICE);
    case SICS_OLD_SERVICE:
        return old_service(conn, record, data);
    case SICS_LOCAL_CHECK:
        return local_check(conn, record);
    case SICS_AFTER_METHOD_CHOICE:
        return after_method_choice(conn, record);
    case SICS_AFTER_NAMES: {
        conn->value = SICS_CALL_METHOD;
        return sic_server_bc_choose_auth(conn);
    }
    case SICS_CALL_METHOD:
        return call_method(conn, record);
    case SICS_SEND_OK:
        return send_ok(conn);
    case SICS_APPLICATION:
        return run_application(conn, record);
    case SICS_GIVEN_BACK:
        return given_back(conn, record);
    default:
        SERVER_DEBUG("sic_server_handler: %d: unknown state %d", conn->fd, state);
        sic_set_errno(conn, SIC_ERR_SERVER_STATE, SIC_TXT_STATE, conn->fd, "sic_new_conn", state);
        return 0;
    }
}
