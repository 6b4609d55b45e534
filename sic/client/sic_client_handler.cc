// The client handshake's main handler, one state per step.
#include <arpa/inet.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/debug/debug_gate.h"
#include "sic/client/internal/sic_client_internal.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/internal/sic_reader.h"
#include "sic/conn/internal/sic_state_table.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/conn/sic_errors.h"
#include "sic/demux/hvsicdemux_mode.h"
#include "sic/names/sic_exchange_names.h"
#include "sic/policy/pm_policy.h"
#include "sic/policy/pm_services.h"
#include "sic/query/sic_policy_query.h"

#define CLIENT_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// Moves to a state that runs without waiting for input or a send.
static int go_on(FwConn *conn, int state)
{
    conn->value = state;
    return sic_client_handler(conn, nullptr, 0);
}

// Moves at once to a state that sends too, so that this step's bytes and
// its leave in one write.
static int send_on(FwConn *conn, int state)
{
    conn->value = state;
    return sic__sent_more(conn, sic_client_handler(conn, nullptr, 0));
}

// Moves to a state that reads input and asks for it: its table row gives
// the size, or len does for a text the server announced the length of.
static int ask(FwConn *conn, int state, uint32_t len = 0);

static int send_service(FwConn *conn, SicClientConn *record, const SicInput &)
{
    uint16_t number = PM_service_get_num(record->policy, record->service);
    if (number == 0) {
        CLIENT_DEBUG("sic_client_handler: sic_type is unknown");
        sic_set_errno(conn, SIC_ERR_CLIENT_NO_SERVICE_NUMBER, SIC_TXT_CLIENT_NO_SERVICE_NUMBER,
                      record->service ? record->service : "");
        return -1;
    }
    conn->sic_service = number;
    // The number goes out sign-extended, as a 16-bit value on the wire.
    if (fwasync_conn_send_int(conn, uint32_t(int32_t(int16_t(number)))) < 0) {
        sic_set_errno(conn, SIC_ERR_CLIENT_SEND_SERVICE, SIC_TXT_CLIENT_SEND_SERVICE, int(number));
        return -1;
    }
    if (record->log_mode)
        return send_on(conn, SICC_SEND_OWN_NAME);
    conn->value = SICC_ASK_VERSION;
    return 1;
}

static void set_version(FwConn *conn, uint32_t v)
{
    conn->sic_version = v == 0 ? SIC_VERSION_ZERO : v;
    CLIENT_DEBUG("sic_client_set_version: %d: protocol version is %x", conn->fd, conn->sic_version);
}

static int read_version(FwConn *conn, SicClientConn *record, const SicInput &in)
{
    const uint32_t v = in.word;
    if (v == SIC_VERSION_ERROR)
        return ask(conn, SICC_SERVER_ERROR);
    if (v == SIC_VERSION_TEXT && record->log_mode)
        return ask(conn, SICC_TEXT_VERSION);
    set_version(conn, v);
    if (conn->sic_version < SIC_VERSION_CURRENT)
        return go_on(conn, SICC_LOCAL_CHECK);
    return go_on(conn, record->log_mode ? SICC_SEND_SERVICE : SICC_SEND_OWN_NAME);
}

// The text version of log mode: eight hexadecimal digits and a NUL, read
// from a terminated copy; anything else is the oldest version.
static int read_text_version(FwConn *conn, SicClientConn *, const SicInput &in)
{
    char text[SIC_VERSION_TEXT + 1];
    memcpy(text, in.bytes, SIC_VERSION_TEXT);
    text[SIC_VERSION_TEXT] = '\0';
    bool hex = strlen(text) == 8;
    for (int i = 0; hex && i < 8; i++)
        hex = isxdigit(static_cast<unsigned char>(text[i])) != 0;
    set_version(conn, hex ? uint32_t(strtoul(text, nullptr, 16)) : SIC_VERSION_ZERO);
    return go_on(conn, SICC_AFTER_NAMES);
}

static int local_check(FwConn *conn, SicClientConn *record, const SicInput &)
{
    int rc = fwd_client_localservice(record->handle, conn, record->server_port, record->service);
    if (rc == 0)
        return go_on(conn, SICC_AFTER_NAMES);
    if (rc == 1) {
        CLIENT_DEBUG("fwd_handler: %s is local command \n", record->service ? record->service : "");
        return go_on(conn, SICC_ASK_RESULT);
    }
    sic_set_errno(conn, SIC_ERR_CLIENT_LOCAL_IP_CHECK, SIC_TXT_CLIENT_LOCAL_IP_CHECK);
    return -1;
}

static int send_own_name(FwConn *conn, SicClientConn *record, const SicInput &)
{
    if (fwasync_conn_send_str(conn, record->own_name) < 0) {
        CLIENT_DEBUG("sic_client_handler: failed to send client sic name , conn =%p",
                     static_cast<void *>(conn));
        sic_set_errno(conn, SIC_ERR_CLIENT_SEND_NAMES, SIC_TXT_CLIENT_SEND_CLIENT_NAME, record->own_name);
        return -1;
    }
    if (conn->sic_version >= SIC_VERSION_SERVER_NAME)
        return send_on(conn, SICC_SEND_SERVER_NAME);
    conn->value = SICC_ASK_NAME_LEN;
    return 1;
}

static int send_server_name(FwConn *conn, SicClientConn *record, const SicInput &)
{
    const bool loopback_unnamed = record->wanted[0] == '\0' && xaddr_is_loopback(&record->server_addr);
    if (record->demux_mode != HVSICDEMUX_PLAIN &&
        (sic_is_local_sic_name(record->wanted) || loopback_unnamed)) {
        if (hvsicdemux_append_local_sic_vrid(record->to_send) < 0) {
            CLIENT_DEBUG("sic_client_handler: failed to set server sicname to send (conn=%p)",
                         static_cast<void *>(conn));
            sic_set_errno(conn, SIC_ERR_CLIENT_SEND_NAMES, SIC_TXT_CLIENT_SET_SERVER_NAME, record->wanted);
            return -1;
        }
    } else {
        snprintf(record->to_send, sizeof record->to_send, "%s", record->wanted);
    }
    if (fwasync_conn_send_str(conn, record->to_send) < 0) {
        CLIENT_DEBUG("sic_client_handler: failed to send server sic name , conn =%p",
                     static_cast<void *>(conn));
        sic_set_errno(conn, SIC_ERR_CLIENT_SEND_NAMES, SIC_TXT_CLIENT_SEND_SERVER_NAME, record->to_send);
        return -1;
    }
    conn->value = SICC_ASK_NAME_LEN;
    return 1;
}

static int read_name_len(FwConn *conn, SicClientConn *, const SicInput &in)
{
    const int32_t len = int32_t(in.word);
    if (len > SIC_SERVER_NAME_MAX) {
        CLIENT_DEBUG("sic_client_handler: server sic name is too long (%d).", len);
        sic_set_errno(conn, SIC_ERR_CLIENT_LONG_SERVER_NAME, SIC_TXT_CLIENT_LONG_SERVER_NAME, len);
        return -1;
    }
    if (len < 1) {
        CLIENT_DEBUG("sic_client_handler: server sic name illegal.");
        sic_set_errno(conn, SIC_ERR_ILLEGAL_SIC_NAME, SIC_TXT_CLIENT_ILLEGAL_SERVER_NAME);
        return -1;
    }
    return ask(conn, SICC_NAME, uint32_t(len));
}

static int read_name(FwConn *conn, SicClientConn *record, const SicInput &in)
{
    const char *name = in.text;
    if (record->server_name_unknown) {
        snprintf(record->wanted, sizeof record->wanted, "%s", name);
    } else if (PM_compare_sicnames(record->policy, record->wanted, name) != 0) {
        CLIENT_DEBUG("sic_client_handler: server sent wrong sic name to the client %s", name);
        CLIENT_DEBUG(
            "sic_client_handler: Trying to make connection with sic name \"%s\",\nbut peer says its sic "
            "name is \"%s\".",
            record->wanted, name);
        sic_set_errno(conn, SIC_ERR_CLIENT_WRONG_DN, SIC_TXT_CLIENT_WRONG_DN, name);
        // A server without a SIC name of its own, one that runs a method
        // without certificates, presents the local name: the name asked for
        // is not at fault but the methods of the two ends, and only here is
        // it known why.
        if (sic_is_local_sic_name(name))
            sic_set_step_reason(conn,
                                "the server presented no SIC name of its own, so it runs a method without "
                                "certificates and the two ends run different methods: auth_type must name "
                                "the server's, and with such a method nexal_entity_sic_name is left out");
        return -1;
    }
    if (FwPeer_set_sicname(conn->sic_peer, name) < 0) {
        CLIENT_DEBUG("sic_client_handler: could not set sicname %s on peer %d.", name, conn->fd);
        sic_set_errno(conn, SIC_ERR_CLIENT_SAVE_SERVER_NAME, SIC_TXT_CLIENT_SAVE_SERVER_NAME, name, conn->fd);
        return -1;
    }
    return go_on(conn, SICC_NEGOTIATE);
}

// Pushes a sub-handler with its first state and this record as its opaque,
// and runs its first step.
static int push_sub(FwConn *conn, SicClientConn *record, FwConnHandler sub, int return_state, int first)
{
    if (fwasync_handler_call(conn, sub, return_state) < 0) {
        CLIENT_DEBUG("sic_client_negotiate_auth: fwasync_handler_call failed.");
        sic_set_errno(conn, SIC_ERR_CLIENT_NEGOTIATION, SIC_TXT_CLIENT_NEGOTIATION);
        return -1;
    }
    fwasync_set_opaque(conn, record, nullptr);
    conn->value = first;
    return sub(conn, nullptr, 0);
}

static int after_names(FwConn *conn, SicClientConn *, const SicInput &)
{
    if (conn->sic_version >= SIC_VERSION_CURRENT)
        return go_on(conn, SICC_CALL_METHOD);
    int rc = conn_exchange_names(conn, SICC_CHOOSE_OLD);
    // A very old peer is known at once: no handler was pushed.
    if (rc == 1 && conn->handler == sic_client_handler && conn->value == SICC_CHOOSE_OLD)
        return sic_client_handler(conn, nullptr, 0);
    return rc;
}

static int read_result(FwConn *conn, SicClientConn *, const SicInput &in)
{
    const int32_t result = int32_t(in.word);
    CLIENT_DEBUG("sic_client_handler: %d: auth result = %d", conn->fd, result);
    if (result != 1) {
        sic_set_errno(conn, SIC_ERR_CLIENT_AUTH_FAILED, SIC_TXT_CLIENT_AUTH_FAILED);
        return 0;
    }
    return go_on(conn, SICC_APPLICATION);
}

static int run_application(FwConn *conn, SicClientConn *record, const SicInput &)
{
    conn->timeout_handler = nullptr;
    sic__deadline_cancel(conn);
    if (!record->app_handler) {
        CLIENT_DEBUG("sic_client_handler: for connection %d the client handler is NULL.", conn->fd);
        sic_set_errno(conn, SIC_ERR_CLIENT_NO_APP_HANDLER, SIC_TXT_CLIENT_NO_APP_HANDLER);
        return -1;
    }
    FwConnHandler app = record->app_handler;
    void *app_opaque = record->app_opaque;
    // The handshake is over: the connection lets go of the identity's
    // handle now, not when it closes.
    sic_handle_release(record->handle);
    record->handle = nullptr;
    record->policy = nullptr;
    if (fwasync_handler_call(conn, app, SICC_GIVEN_BACK) < 0)
        return -1;
    fwasync_set_opaque(conn, app_opaque, nullptr);
    return app(conn, app_opaque, 0);
}

static int negotiate(FwConn *conn, SicClientConn *record, const SicInput &)
{
    return push_sub(conn, record, sic_client_negotiate_auth_method, SICC_AFTER_NAMES, 0);
}

static int choose_old(FwConn *conn, SicClientConn *record, const SicInput &)
{
    return push_sub(conn, record, sic_client_bc_choose_auth, SICC_CALL_METHOD, 1);
}

static int call_method(FwConn *conn, SicClientConn *, const SicInput &)
{
    return sic_client_call_auth_func(conn);
}

static int ask_version(FwConn *conn, SicClientConn *, const SicInput &)
{
    return ask(conn, SICC_VERSION);
}

static int ask_name_len(FwConn *conn, SicClientConn *, const SicInput &)
{
    return ask(conn, SICC_NAME_LEN);
}

static int ask_result(FwConn *conn, SicClientConn *, const SicInput &)
{
    return ask(conn, SICC_RESULT);
}

static int read_server_error(FwConn *conn, SicClientConn *record, const SicInput &in)
{
    record->server_error = int32_t(in.word);
    sic_set_errno(conn, SIC_ERR_CLIENT_SERVER_ERROR, SIC_TXT_CLIENT_SERVER_ERROR, record->server_error);
    return 0;
}

static int given_back(FwConn *conn, SicClientConn *, const SicInput &)
{
    fwasync_set_timeout(conn, sic__client_timeout());
    conn->timeout_handler = nullptr;
    conn->oob_handler = nullptr;
    return 0;
}

namespace {

using ClientRow = SicStateRow<SicClientConn>;

} // namespace

static const ClientRow client_states[] = {
    {SICC_SEND_SERVICE, "send service", SicInputKind::none, 0, send_service, {}},
    {SICC_ASK_VERSION, "ask version", SicInputKind::none, 0, ask_version, {}},
    {SICC_VERSION, "version", SicInputKind::word, 0, read_version, {}},
    {SICC_TEXT_VERSION, "text version", SicInputKind::bytes, SIC_VERSION_TEXT, read_text_version, {}},
    {SICC_LOCAL_CHECK, "local check", SicInputKind::none, 0, local_check, {}},
    {SICC_SEND_OWN_NAME, "send own name", SicInputKind::none, 0, send_own_name, {}},
    {SICC_SEND_SERVER_NAME, "send server name", SicInputKind::none, 0, send_server_name, {}},
    {SICC_ASK_NAME_LEN, "ask name length", SicInputKind::none, 0, ask_name_len, {}},
    {SICC_NAME_LEN, "name length", SicInputKind::word, 0, read_name_len, {}},
    {SICC_NAME, "server name", SicInputKind::text, SIC_SERVER_NAME_MAX, read_name, {}},
    {SICC_NEGOTIATE, "negotiate", SicInputKind::none, 0, negotiate, {}},
    {SICC_AFTER_NAMES, "after names", SicInputKind::none, 0, after_names, {}},
    {SICC_CHOOSE_OLD, "choose old method", SicInputKind::none, 0, choose_old, {}},
    {SICC_CALL_METHOD, "call method", SicInputKind::none, 0, call_method, {}},
    {SICC_ASK_RESULT, "ask result", SicInputKind::none, 0, ask_result, {}},
    {SICC_RESULT, "result", SicInputKind::word, 0, read_result, {}},
    {SICC_SERVER_ERROR, "server error", SicInputKind::word, 0, read_server_error, {}},
    {SICC_APPLICATION, "application", SicInputKind::none, 0, run_application, {}},
    {SICC_GIVEN_BACK, "given back", SicInputKind::ignored, 0, given_back, {}},
};

static int ask(FwConn *conn, int state, uint32_t len)
{
    return sic__state_ask<ClientRow>(client_states, conn, state, len);
}

namespace {

// The client handler's calls for the engine: the state it runs in is the
// connection's step, and a refusal names the state's input.
struct ClientHandlerOps : SicStateOps<SicClientConn> {
    int unknown(int state)
    {
        CLIENT_DEBUG("sic_client_handler: %d: unknown state %d", conn->fd, state);
        sic_set_errno(conn, SIC_ERR_CLIENT_STATE, SIC_TXT_STATE, conn->fd, "sic_client_handler", state);
        return -1;
    }

    std::optional<int> enter(const ClientRow &row)
    {
        sic_set_step(conn, "sic_client_handler", row.name);
        return std::nullopt;
    }

    // Refuses an input that is not what the state reads: none where it
    // waits for some, some where it reads none, or a text that is not one
    // SIC name.
    int refuse(const ClientRow &row, hvStateRefusal why)
    {
        CLIENT_DEBUG("sic_client_handler: %d: bad input of %s state", conn->fd, row.name);
        if (why == hvStateRefusal::missing && row.input != SicInputKind::none)
            sic_set_errno(conn, SIC_ERR_CLIENT_NO_INPUT, SIC_TXT_CLIENT_NO_INPUT);
        else if (row.input == SicInputKind::text)
            sic_set_errno(conn, SIC_ERR_ILLEGAL_SIC_NAME, SIC_TXT_CLIENT_ILLEGAL_SERVER_NAME);
        else
            sic_set_errno(conn, SIC_ERR_CLIENT_BAD_INPUT, SIC_TXT_CLIENT_BAD_INPUT);
        return -1;
    }

    // The state the handshake now waits in is the step an end names; a
    // method or the application pushed on the connection names its own.
    int leave(const ClientRow &, int rc)
    {
        const ClientRow *next = conn->handler == sic_client_handler
                                    ? hvstate_find<ClientRow>(client_states, conn->value)
                                    : nullptr;
        if (rc > 0 && next)
            sic_set_step(conn, "sic_client_handler", next->name);
        return rc;
    }
};

} // namespace

int sic_client_handler(FwConn *conn, void *data, int len)
{
    auto *record = static_cast<SicClientConn *>(conn->opaque);
    if (!record) {
        sic_set_errno(conn, SIC_ERR_CLIENT_NO_OPAQUE, SIC_TXT_CLIENT_NO_OPAQUE_2);
        return -1;
    }
    ClientHandlerOps ops{{conn, record}};
    return hvstate_run<ClientRow, SicInput>(client_states, conn->value, data, len, ops);
}
