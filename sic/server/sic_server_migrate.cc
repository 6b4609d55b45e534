// Migration of accepted connections to a server of another event loop:
// phase 1 asks the migration handler for the target on the giving loop,
// phase 2 detaches the connection there and raises the target's trigger,
// and the target's trigger handler takes the connection over on its loop.
//
// The giving server's reference is dropped on its loop before the
// connection leaves, the target's taken on the target's loop after it
// arrived. The target's owner may drop its own reference meanwhile from
// another thread, which is why a server's count is atomic.
#include <cstdlib>

#include "base/debug/debug_gate.h"
#include "runtime/loop/event_trigger.h"
#include "runtime/net/sockets.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/server/internal/sic_server_internal.h"

#define SERVER_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

static void free_migration(SicMigration *migration)
{
    sic_conn_info_destroy(migration->info);
    free(migration);
}

static void phase2_call(void *migration)
{
    sic_server_do_migration_phase2(static_cast<SicMigration *>(migration));
}

// The server itself, or the shared server a per-connection copy was made
// from.
static bool is_self(const SicServer *server, const SicServer *target)
{
    return target == server || target == server->origin;
}

static SicConnInfo *migration_info(int sock, FwConn *conn, const char *client_name, const char *server_name)
{
    SicConnInfo *info = nullptr;
    if (sic_conn_info_create(&info) != 0)
        return nullptr;
    if (sic_conn_info_set_fd(info, sock) != 0 || sic_conn_info_set_fwconn(info, conn) != 0 ||
        sic_conn_info_set_client_sic_name(info, sic_is_empty_sic_name(client_name) ? nullptr : client_name) !=
            0 ||
        sic_conn_info_set_server_sic_name(info, sic_is_empty_sic_name(server_name) ? nullptr : server_name) !=
            0) {
        sic_conn_info_destroy(info);
        return nullptr;
    }
    return info;
}

int sic_server_do_migration_phase1(int sock, SicServer *server, FwConn *conn, const char *client_name,
                                   const char *server_name)
{
    if (!server || !server->migration_handler) {
        SERVER_DEBUG("sic_server_do_migration_phase1: migration handler is NULL");
        return -1;
    }
    SicConnInfo *info = migration_info(sock, conn, client_name, server_name);
    if (!info) {
        SERVER_DEBUG("sic_server_do_migration_phase1: failed to create SicConnInfo");
        return -1;
    }
    SicServer *target = nullptr;
    if (server->migration_handler(server->migration_datum, info, &target) != 1 || !target) {
        SERVER_DEBUG("sic_server_do_migration_phase1: migration handler failed ");
        sic_conn_info_destroy(info);
        return -1;
    }
    sic_conn_info_set_opaque(info, target);
    SERVER_DEBUG(
        "sic_server_do_migration_phase1: migration handler returned OK server_handle 0x%p socket %d.",
        static_cast<void *>(target), sock);
    if (is_self(server, target)) {
        sic_conn_info_destroy(info);
        return 0;
    }
    auto *migration = static_cast<SicMigration *>(malloc(sizeof(SicMigration)));
    if (!migration) {
        SERVER_DEBUG("sic_server_do_migration_phase1: could not allocate mem.");
        sic_conn_info_destroy(info);
        return -1;
    }
    migration->info = info;
    migration->stage = server->migration_stage;
    T_event_sched_e(server->env, 0, phase2_call, migration);
    return 1;
}

// Takes the connection out of this loop. It leaves with a server record of
// its own, a copy that keeps the identity it was answered with; the giving
// server's reference is dropped here.
static int detach(FwConn *conn, int sock)
{
    if (!conn) {
        SERVER_DEBUG(
            "sic_server_do_migration_phase2: FwConn NULL in migration state SIC_MIGR_SERVER_SIC_NAME");
        return -1;
    }
    if (fwasync_reset_conn(conn) < 0) {
        SERVER_DEBUG("sic_server_do_migration_phase2: failed to reset conn (socket %d).", sock);
        return -1;
    }
    // The deadline's expiry must not run on this loop once the connection
    // is the target's: it is armed again there.
    sic__deadline_cancel(conn);
    auto *record = static_cast<SicServerConn *>(conn->opaque);
    SicServer *copy =
        sic__server_copy(record->server, record->server->handle, "sic_server_do_migration_phase2");
    if (!copy)
        return -1;
    sic_server_destroy(record->server);
    record->server = copy;
    return 0;
}

// Ends on this loop what could not be handed over.
static int abandon(SicMigration *migration)
{
    if (migration->info->conn)
        fwasync_end_conn(migration->info->conn);
    else
        SkClose(migration->info->fd);
    free_migration(migration);
    return -1;
}

int sic_server_do_migration_phase2(SicMigration *migration)
{
    SicConnInfo *info = migration->info;
    auto *target = static_cast<SicServer *>(info->opaque);
    const int sock = info->fd;
    if (target->migration_trigger_state == SIC_MIGR_TRIGGER_FAILED) {
        SERVER_DEBUG("sic_server_do_migration_phase2: error: migration is not established.");
        return abandon(migration);
    }
    if (migration->stage == SIC_MIGR_SERVER_SIC_NAME && detach(info->conn, sock) < 0)
        return abandon(migration);
    // From here on the record belongs to the target's loop.
    if (T_event_raise_trigger_e(target->env, target->migration_trigger, migration) < 0) {
        SERVER_DEBUG("sic_server_do_migration_phase2: failed to raise trigger socket %d.", sock);
        return abandon(migration);
    }
    SERVER_DEBUG("sic_server_do_migration_phase2: migrate connection successfully (socket %d)", sock);
    return 0;
}

// The connection goes on with its handshake on this loop; the application
// it reaches is the target's.
static void take_over(fwd_env *env, SicServer *target, FwConn *conn, int sock)
{
    if (!conn) {
        SERVER_DEBUG(
            "migration_event_handler: in migration stage SIC_MIGR_SEVER_SIC_NAME, the FwConn is NULL for "
            "socket %d",
            sock);
        SkClose(sock);
        return;
    }
    auto *record = static_cast<SicServerConn *>(conn->opaque);
    SicServer *own = record->server;
    own->env = env;
    own->handler = target->handler;
    own->opaque = target->opaque;
    // The target's stopped flag now governs the connection.
    own->origin = target;
    target->refcount.fetch_add(1, std::memory_order_relaxed);
    if (fwasync_set_conn(conn, env) < 0)
        SERVER_DEBUG("migration_event_handler: fwasync_set_conn failed (for socket %d)", sock);
    else
        sic__deadline_arm(conn, record->deadline_at);
}

int migration_event_handler(fwd_env *env, int, void *data, void *)
{
    SERVER_DEBUG("migration_event_handler: started.");
    auto *migration = static_cast<SicMigration *>(data);
    const int sock = migration->info->fd;
    auto *target = static_cast<SicServer *>(migration->info->opaque);
    FwConn *conn = migration->info->conn;
    const int stage = migration->stage;
    free_migration(migration);
    switch (stage) {
    case SIC_MIGR_TRANSPORT_ESTABLISHED:
        SERVER_DEBUG("migration_event_handler: received new connection env=0x%p socket=%d.",
                     static_cast<void *>(env), sock);
        sic_new_conn(sock, target);
        break;
    case SIC_MIGR_SERVER_SIC_NAME:
        take_over(env, target, conn, sock);
        break;
    default:
        SERVER_DEBUG("migration_event_handler: unknown migration stage(%d)  for socket %d", stage, sock);
        // A bare socket is closed; a connection belongs to a loop this
        // handler cannot reach.
        if (!conn)
            SkClose(sock);
        break;
    }
    return 0;
}
