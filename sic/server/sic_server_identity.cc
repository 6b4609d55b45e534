// The identity decision of a multi-identity server, and the context number
// a local SIC name carries.
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/debug/debug_gate.h"
#include "sic/handle/sic_myaddr.h"
#include "sic/server/internal/sic_server_internal.h"

#define SERVER_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

SicHandle *sic__server_handle(SicServerConn *record)
{
    return record ? record->handle : nullptr;
}

int sic_server_get_ctxid_from_local_sicname(const char *name, int *ctx_id)
{
    if (!name || !ctx_id) {
        SERVER_DEBUG("sic_server_get_ctxid_from_local_sicname: NULL server sic name");
        return -1;
    }
    const size_t prefix = strlen(SIC_LOCAL_SIC_NAME);
    if (strncmp(name, SIC_LOCAL_SIC_NAME, prefix) != 0) {
        SERVER_DEBUG("sic_server_get_ctxid_from_local_sicname: server sic name is not local");
        return -1;
    }
    // Decimal digits only, at least one, and no more than an int holds: a
    // sign, blank or trailing text would otherwise pick another context.
    const char *digits = name + prefix;
    if (*digits == '\0') {
        SERVER_DEBUG("sic_server_get_ctxid_from_local_sicname: no context number in %s", name);
        return -1;
    }
    int value = 0;
    for (const char *p = digits; *p; p++) {
        if (*p < '0' || *p > '9') {
            SERVER_DEBUG("sic_server_get_ctxid_from_local_sicname: context number is not decimal in %s",
                         name);
            return -1;
        }
        const int digit = *p - '0';
        if (value > (INT_MAX - digit) / 10) {
            SERVER_DEBUG("sic_server_get_ctxid_from_local_sicname: context number too large in %s", name);
            return -1;
        }
        value = value * 10 + digit;
    }
    *ctx_id = value;
    return 0;
}

static SicConnInfo *conn_info(FwConn *conn, SicServerConn *record)
{
    SicConnInfo *info = nullptr;
    if (sic_conn_info_create(&info) != 0) {
        SERVER_DEBUG("sic_server_set_sic_identity: Failed to allocate conn info object");
        return nullptr;
    }
    const char *failed = nullptr;
    if (sic_conn_info_set_fd(info, record->fd) != 0)
        failed = "sic_server_set_sic_identity: Failed to set socket descriptor on conn info object";
    else if (sic_conn_info_set_fwconn(info, conn) != 0 ||
             sic_conn_info_set_client_sic_name(info,
                                               record->client_name[0] ? record->client_name : nullptr) != 0)
        failed = "sic_server_set_sic_identity: Failed to set client sic name on conn info object";
    else if (record->wanted[0] && sic_conn_info_set_server_sic_name(info, record->wanted) != 0)
        failed = "sic_server_set_sic_identity: Failed to set server sic name on conn info object";
    else if (sic_conn_info_set_opaque(info, record->server->opaque) != 0)
        failed = "sic_server_set_sic_identity: Failed to set opaque on conn info object";
    if (failed) {
        SERVER_DEBUG("%s", failed);
        sic_conn_info_destroy(info);
        return nullptr;
    }
    return info;
}

SicServer *sic__server_copy(const SicServer *from, SicHandle *handle, const char *who)
{
    // Freed with free() as every server is, so made in malloc's memory.
    void *memory = malloc(sizeof(SicServer));
    if (!memory) {
        SERVER_DEBUG("%s: Failed to allocate sic server record", who);
        return nullptr;
    }
    FwPeer *myaddr = sic_init_myaddr_ex(handle, SIC_MYADDR_IPV4 | SIC_MYADDR_IPV6);
    if (!myaddr) {
        SERVER_DEBUG("%s: Failed to init my addresses", who);
        free(memory);
        return nullptr;
    }
    // Every field named, in the order of the struct: the identity's own
    // handle, addresses and policy, no sockets or origin yet, and a count of
    // its own, since the one copied from may be changing on another loop
    // meanwhile; the rest as the server copied from has them.
    return new (memory) SicServer{
        .kind = from->kind,
        .env = from->env,
        .handle = handle,
        .myaddr = myaddr,
        .port = from->port,
        .log_server = from->log_server,
        .handler = from->handler,
        .opaque = from->opaque,
        .policy = sic_get_policy(handle),
        .sock = -1,
        .uds_sock = -1,
        .stopped = from->stopped,
        .dont_send_my_addrs = from->dont_send_my_addrs,
        .bind_addr = from->bind_addr,
        .decision_point = from->decision_point,
        .decision_cb = from->decision_cb,
        .handle_cb = from->handle_cb,
        .ctx_id = from->ctx_id,
        .origin = nullptr,
        .backing_off = 0,
        .migration = from->migration,
        .migration_stage = from->migration_stage,
        .migration_handler = from->migration_handler,
        .migration_datum = from->migration_datum,
        .migration_trigger = from->migration_trigger,
        .migration_trigger_state = SIC_MIGR_TRIGGER_NONE,
        .demux_mode = from->demux_mode,
        .refcount = 1,
    };
}

// The context that answers: the one a local server SIC name carried, when
// migration is enabled and the decision waits for that name, else the
// decision callback's. 0, or the failure number.
static int decided_context(FwConn *conn, SicServerConn *record, int *ctx_id)
{
    SicServer *server = record->server;
    if (server->migration && server->decision_point == SIC_CTX_SERVER_SIC_NAME &&
        sic_is_local_sic_name(record->wanted)) {
        *ctx_id = fwasync_get_ctx_id(conn);
        return 0;
    }
    SicConnInfo *info = conn_info(conn, record);
    if (!info)
        return -1;
    int rc = server->decision_cb(info, ctx_id);
    sic_conn_info_destroy(info);
    if (rc != 0)
        SERVER_DEBUG("sic_server_set_sic_identity: Failed to retrieve context id (rc = %d)", rc);
    return rc;
}

int sic_server_set_sic_identity(FwConn *conn)
{
    auto *record = conn ? static_cast<SicServerConn *>(conn->opaque) : nullptr;
    if (!record || !record->server) {
        SERVER_DEBUG("sic_server_set_sic_identity: Parameters error, conn=%p", static_cast<void *>(conn));
        return -1;
    }
    SicServer *server = record->server;
    if (server->handle)
        return 0;
    if (!server->decision_cb || !server->handle_cb) {
        SERVER_DEBUG("sic_server_set_sic_identity: Error: Application hooks are missing");
        return -1;
    }
    int ctx_id = 0;
    int rc = decided_context(conn, record, &ctx_id);
    if (rc != 0)
        return rc;
    SERVER_DEBUG("sic_server_set_sic_identity: received context_id %u", unsigned(ctx_id));
    SicHandle *handle = nullptr;
    rc = server->handle_cb(ctx_id, &handle, server->opaque);
    if (rc != 0 || !handle) {
        SERVER_DEBUG("sic_server_set_sic_identity: Failed to retrieve SIC handle by context id (rc = %d)",
                     rc);
        return rc != 0 ? rc : -1;
    }
    SERVER_DEBUG("sic_server_set_sic_identity: recieved sic handle %p", static_cast<void *>(handle));
    SicServer *copy = sic__server_copy(server, handle, "sic_server_set_sic_identity");
    if (!copy)
        return -1;
    // The copy takes over the connection's reference on the shared server.
    copy->origin = server;
    record->server = copy;
    record->handle = sic_handle_hold(handle);
    fwasync_set_ctx_id(conn, ctx_id);
    return 1;
}
