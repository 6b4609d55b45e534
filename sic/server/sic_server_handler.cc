// The server handshake's main handler, one state per step.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/debug/debug_gate.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/internal/sic_reader.h"
#include "sic/conn/internal/sic_state_table.h"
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

// Asks the connection for the next input, of the size the state's table
// row gives, or len for a text the client announced the length of. While
// a handed-over record is replayed the input comes from the record
// instead: the handshake moves on and notes the length asked for.
static int ask(FwConn *conn, int state, uint32_t len = 0);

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

int sic_server_set_version(FwConn *conn, uint32_t v)
{
    auto *record = static_cast<SicServerConn *>(conn->opaque);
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
static uint16_t service_number(uint32_t word)
{
    return uint16_t(word & 0xff);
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

static int after_version(FwConn *conn, SicServerConn *record, const SicInput &)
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
        return ask(conn, SICS_SERVICE);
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
    return ask(conn, SICS_OLD_SERVICE);
}

// A length the client sent before a name: 1 to 257 bytes are read next.
static int name_len(FwConn *conn, uint32_t word, int next, const char *what)
{
    const int32_t len = int32_t(word);
    if (len < 1 || len > SIC_SERVER_PEER_NAME_MAX) {
        SERVER_DEBUG("sic_server_handler: illegal %s sic name.", what);
        sic_set_errno(conn, SIC_ERR_ILLEGAL_SIC_NAME, "illegal %s sic name", what);
        return -1;
    }
    return ask(conn, next, uint32_t(len));
}

// After the own name was queued (rc 1) the offer of methods follows at
// once, so that both leave in one write. A replayed handshake leaves the
// offer to the connection's own turn: the replay runs recorded states only.
static int send_name_and_offer(FwConn *conn, SicServerConn *record, int rc)
{
    if (rc != 1 || record->replaying)
        return rc;
    return sic__sent_more(conn, go_on(conn, SICS_NEGOTIATE));
}

static int client_name(FwConn *conn, SicServerConn *record, const SicInput &in)
{
    const char *name = in.text;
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
        return send_name_and_offer(conn, record, sic_server_send_my_sic_name(conn));
    return ask(conn, SICS_WANTED_NAME_LEN);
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

static int wanted_name(FwConn *conn, SicServerConn *record, const SicInput &in)
{
    const char *name = in.text;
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
        return send_name_and_offer(conn, record, rc);
    if (sic_server_do_migration_phase1(record->fd, server, conn, record->client_name, record->wanted) < 0) {
        SERVER_DEBUG("sic_server_handler: migration failed - aborting connection, migration stage is "
                     "SIC_MIGR_SERVER_SIC_NAME");
        return 0;
    }
    return 1;
}

static int old_service(FwConn *conn, SicServerConn *record, const SicInput &in)
{
    const uint16_t number = service_number(in.word);
    conn->sic_service = number;
    if (take_service(conn, record, number, "sic_server_bc_get_command") < 0)
        return -1;
    if (number == 0)
        return 0;
    return go_on(conn, SICS_LOCAL_CHECK);
}

static int local_check(FwConn *conn, SicServerConn *record, const SicInput &)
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

static int after_method_choice(FwConn *conn, SicServerConn *record, const SicInput &)
{
    if (conn->sic_version > SIC_SERVER_OLD_MAX)
        return go_on(conn, SICS_CALL_METHOD);
    int rc = conn_exchange_names_ex(conn, SICS_AFTER_NAMES, &record->server->dont_send_my_addrs);
    // A very old peer is known at once: no handler was pushed.
    if (rc == 1 && conn->handler == sic_server_handler && conn->value == SICS_AFTER_NAMES)
        return sic_server_handler(conn, nullptr, 0);
    return rc;
}

static int call_method(FwConn *conn, SicServerConn *record, const SicInput &)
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

static int send_ok(FwConn *conn, SicServerConn *, const SicInput &)
{
    if (fwasync_conn_send_int(conn, 1) < 0) {
        sic_set_errno(conn, SIC_ERR_SERVER_SEND_OK, SIC_TXT_SERVER_SEND_OK);
        return -1;
    }
    conn->value = SICS_APPLICATION;
    return 1;
}

static int run_application(FwConn *conn, SicServerConn *record, const SicInput &)
{
    sic__deadline_cancel(conn);
    sic__server_hold_cancel(conn);
    SicServer *server = record->server;
    if (sic__server_stopped(server) || !server->handler) {
        sic_set_errno(conn, SIC_ERR_SERVER_NO_APP_HANDLER, SIC_TXT_SERVER_NO_APP_HANDLER);
        return -1;
    }
    FwConnHandler app = server->handler;
    void *app_opaque = server->opaque;
    if (fwasync_handler_call(conn, app, SICS_GIVEN_BACK) < 0)
        return -1;
    // The handshake is over: the identity is no longer the connection's to
    // keep.
    sic_handle_release(record->handle);
    record->handle = nullptr;
    fwasync_set_opaque(conn, app_opaque, nullptr);
    return app(conn, app_opaque, 0);
}

static int given_back(FwConn *conn, SicServerConn *record, const SicInput &)
{
    conn->timeout_handler = nullptr;
    conn->oob_handler = nullptr;
    fwasync_set_timeout(conn, sic__server_conn_timeout(record->server));
    return ask(conn, SICS_IDLE);
}

static int idle(FwConn *conn, SicServerConn *, const SicInput &)
{
    return ask(conn, SICS_IDLE);
}

static int read_version(FwConn *conn, SicServerConn *, const SicInput &in)
{
    int rc = sic_server_set_version(conn, in.word);
    if (rc == 1)
        conn->value = SICS_AFTER_VERSION;
    return rc;
}

static int read_service(FwConn *conn, SicServerConn *, const SicInput &in)
{
    conn->sic_service = service_number(in.word);
    return ask(conn, SICS_CLIENT_NAME_LEN);
}

static int client_name_len(FwConn *conn, SicServerConn *, const SicInput &in)
{
    return name_len(conn, in.word, SICS_CLIENT_NAME, "client");
}

static int wanted_name_len(FwConn *conn, SicServerConn *, const SicInput &in)
{
    return name_len(conn, in.word, SICS_WANTED_NAME, "server");
}

static int negotiate(FwConn *conn, SicServerConn *, const SicInput &)
{
    if (fwd_negot_handler_put(conn, SICS_NEGOTIATED) < 0) {
        sic_set_errno(conn, SIC_ERR_NEGOTIATION, SIC_TXT_SERVER_NEGOTIATION);
        return -1;
    }
    return fwd_negotiate_auth_method(conn, nullptr, 0);
}

static int negotiated(FwConn *conn, SicServerConn *, const SicInput &)
{
    return go_on(conn, SICS_AFTER_METHOD_CHOICE);
}

static int after_names(FwConn *conn, SicServerConn *, const SicInput &)
{
    conn->value = SICS_CALL_METHOD;
    return sic_server_bc_choose_auth(conn);
}

namespace {

// What a state does when its input is missing or not what it reads.
enum class Refusal {
    no_input,     // no input at all
    no_input_for, // no input, named after the handler
    bad_input,    // input where none is read, or not of the size read
    client_name,  // not one client SIC name
    server_name,  // not one server SIC name
};

// Beyond what a state reads and its step: its refusals, and whether the
// demultiplexer can have recorded it before a hand-over.
struct ServerRowExtra {
    Refusal missing;
    Refusal malformed;
    bool recorded;
};

using ServerRow = SicStateRow<SicServerConn, ServerRowExtra>;

} // namespace

// clang-format off
static const ServerRow server_states[] = {
    {SICS_IDLE, "idle", SicInputKind::ignored, 0, idle, {Refusal::no_input, Refusal::bad_input, false}},
    {SICS_VERSION, "version", SicInputKind::word, 0, read_version, {Refusal::no_input_for, Refusal::bad_input, true}},
    {SICS_AFTER_VERSION, "after version", SicInputKind::none, 0, after_version, {Refusal::no_input, Refusal::bad_input, true}},
    {SICS_SERVICE, "service", SicInputKind::word, 0, read_service, {Refusal::no_input_for, Refusal::bad_input, true}},
    {SICS_CLIENT_NAME_LEN, "client name length", SicInputKind::word, 0, client_name_len, {Refusal::no_input, Refusal::bad_input, true}},
    {SICS_CLIENT_NAME, "client name", SicInputKind::text, SIC_SERVER_PEER_NAME_MAX, client_name, {Refusal::bad_input, Refusal::client_name, true}},
    {SICS_WANTED_NAME_LEN, "wanted name length", SicInputKind::word, 0, wanted_name_len, {Refusal::no_input, Refusal::bad_input, true}},
    {SICS_WANTED_NAME, "wanted name", SicInputKind::text, SIC_SERVER_PEER_NAME_MAX, wanted_name, {Refusal::bad_input, Refusal::server_name, true}},
    {SICS_NEGOTIATE, "negotiate", SicInputKind::none, 0, negotiate, {Refusal::no_input, Refusal::bad_input, false}},
    {SICS_NEGOTIATED, "negotiated", SicInputKind::none, 0, negotiated, {Refusal::no_input, Refusal::bad_input, false}},
    {SICS_OLD_SERVICE, "old service", SicInputKind::word, 0, old_service, {Refusal::no_input, Refusal::bad_input, false}},
    {SICS_LOCAL_CHECK, "local check", SicInputKind::none, 0, local_check, {Refusal::no_input, Refusal::bad_input, false}},
    {SICS_AFTER_METHOD_CHOICE, "after method choice", SicInputKind::none, 0, after_method_choice, {Refusal::no_input, Refusal::bad_input, false}},
    {SICS_AFTER_NAMES, "after names", SicInputKind::none, 0, after_names, {Refusal::no_input, Refusal::bad_input, false}},
    {SICS_CALL_METHOD, "call method", SicInputKind::none, 0, call_method, {Refusal::no_input, Refusal::bad_input, false}},
    {SICS_SEND_OK, "send ok", SicInputKind::none, 0, send_ok, {Refusal::no_input, Refusal::bad_input, false}},
    {SICS_APPLICATION, "application", SicInputKind::none, 0, run_application, {Refusal::no_input, Refusal::bad_input, false}},
    {SICS_GIVEN_BACK, "given back", SicInputKind::ignored, 0, given_back, {Refusal::no_input, Refusal::bad_input, false}},
};
// clang-format on

static int ask(FwConn *conn, int state, uint32_t len)
{
    len = sic__state_size(*hvstate_find<ServerRow>(server_states, state), len);
    auto *record = static_cast<SicServerConn *>(conn->opaque);
    if (!record->replaying)
        return sic__ask(conn, state, len);
    conn->value = state;
    record->replay_want = len;
    return 1;
}

static int set_refusal(FwConn *conn, Refusal why)
{
    switch (why) {
    case Refusal::no_input_for:
        SERVER_DEBUG("%s: error - no input to handler.", "sic_server_handler");
        sic_set_errno(conn, SIC_ERR_SERVER_NO_INPUT_FOR, SIC_TXT_SERVER_NO_INPUT_FOR, "sic_server_handler");
        break;
    case Refusal::no_input:
        sic_set_errno(conn, SIC_ERR_SERVER_NO_INPUT, SIC_TXT_SERVER_NO_INPUT);
        break;
    case Refusal::bad_input:
        sic_set_errno(conn, SIC_ERR_SERVER_BAD_INPUT, SIC_TXT_SERVER_BAD_INPUT);
        break;
    case Refusal::client_name:
        sic_set_errno(conn, SIC_ERR_ILLEGAL_SIC_NAME, SIC_TXT_ILLEGAL_CLIENT_NAME);
        break;
    case Refusal::server_name:
        sic_set_errno(conn, SIC_ERR_ILLEGAL_SIC_NAME, SIC_TXT_ILLEGAL_SERVER_NAME);
        break;
    }
    return -1;
}

// A replayed call must be for a state the demultiplexer records before it
// hands the connection over, with no more input than the handshake asked
// for; the reader holds the input to its kind. The wanted name may be
// shorter, when a local name lost its context number on the way.
static bool replay_fits(FwConn *conn, SicServerConn *record, const ServerRow &row, int len)
{
    const uint32_t want = record->replay_want;
    record->replay_want = 0;
    if (row.extra.recorded && uint32_t(len) <= want &&
        (row.input == SicInputKind::text || uint32_t(len) == want))
        return true;
    SERVER_DEBUG("sic_server_handler: %d: cannot replay state %d with %d bytes of input, in the %s state",
                 conn->fd, row.state, len, row.name);
    return false;
}

namespace {

// The server handler's calls for the engine. Live and replayed input alike
// is read through the reader.
struct ServerHandlerOps : SicStateOps<SicServerConn> {
    int len; // the call's, which a replayed call is held to

    int unknown(int state)
    {
        SERVER_DEBUG("sic_server_handler: %d: unknown state %d", conn->fd, state);
        sic_set_errno(conn, SIC_ERR_SERVER_STATE, SIC_TXT_STATE, conn->fd, "sic_new_conn", state);
        return 0;
    }

    std::optional<int> enter(const ServerRow &row)
    {
        if (record->replaying && !replay_fits(conn, record, row, len))
            return -1;
        sic_set_step(conn, "sic_server_handler", row.name);
        return std::nullopt;
    }

    int refuse(const ServerRow &row, hvStateRefusal why)
    {
        const bool has_input = why == hvStateRefusal::malformed;
        SERVER_DEBUG("sic_server_handler: %d: bad input of the %s state", conn->fd, row.name);
        sic_set_step_reason(conn, has_input ? "the %s was refused" : "no input for the %s", row.name);
        return set_refusal(conn, has_input ? row.extra.malformed : row.extra.missing);
    }

    int leave(const ServerRow &row, int rc)
    {
        if (conn->handler == sic_server_handler) {
            // A step that said nothing more of its failure: the input it
            // read was refused, or the step itself failed. A connection
            // handed to another process did not fail.
            if (rc <= 0 && !record->handed_over &&
                (row.input == SicInputKind::word || row.input == SicInputKind::text))
                sic_set_step_reason(conn, "the %s was refused", row.name);
            else if (rc <= 0 && !record->handed_over)
                sic_set_step_reason(conn, "the step failed");
            // The state the handshake now waits in is the step an end names.
            else if (const ServerRow *next = hvstate_find<ServerRow>(server_states, conn->value))
                sic_set_step(conn, "sic_server_handler", next->name);
        } else if (row.state == SICS_APPLICATION) {
            // The connection is the application's: its end is no step of
            // the handshake. A method or the negotiation pushed on the
            // connection names its own steps, or leaves the handshake's.
            sic_set_step(conn, nullptr, nullptr);
        }
        return rc;
    }
};

} // namespace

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
    ServerHandlerOps ops{{conn, record}, len};
    return hvstate_run<ServerRow, SicInput>(server_states, state, data, len, ops);
}
