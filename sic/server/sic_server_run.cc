// Running a SIC server: the listening socket in the loop, accepting, and
// the server's references.
#include <cerrno>
#include <cstdlib>

#include "base/debug/debug_gate.h"
#include "runtime/conn/fwasync_connect.h"
#include "runtime/loop/event_trigger.h"
#include "runtime/net/sockets.h"
#include "sic/handle/sic_myaddr.h"
#include "sic/handover/internal/hvsicdemux_port_list.h"
#include "sic/handover/sic_handover.h"
#include "sic/server/internal/sic_server_internal.h"

#define SERVER_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)
#define SERVER_TOPIC(...) TD_TOPIC_LINE("SIC", 1, 0, __VA_ARGS__)

static bool receives(const SicServer *server)
{
    return server->kind == SIC_SERVER_KIND_RECEIVE || server->kind == SIC_SERVER_KIND_RECEIVE_LOG;
}

// Each receiving server has a trigger number of its own, so that receiving
// servers sharing a loop never see each other's connections.
static int add_migration_trigger(SicServer *server)
{
    if (server->migration_trigger_state == SIC_MIGR_TRIGGER_SET)
        return 0;
    if (!server->migration_trigger)
        server->migration_trigger = T_event_new_trigger_id();
    if (T_event_set_trigger_e(server->env, server->migration_trigger, migration_event_handler, server) < 0) {
        SERVER_DEBUG("sic_server_start: failed to register migration event");
        server->migration_trigger_state = SIC_MIGR_TRIGGER_FAILED;
        return -1;
    }
    server->migration_trigger_state = SIC_MIGR_TRIGGER_SET;
    SERVER_DEBUG("sic_server_start: setup migration for server 0x%p.", static_cast<void *>(server));
    return 0;
}

static int del_migration_trigger(SicServer *server)
{
    if (server->migration_trigger_state != SIC_MIGR_TRIGGER_SET)
        return 0;
    if (T_event_del_trigger_e(server->env, server->migration_trigger, migration_event_handler, server) < 0) {
        SERVER_DEBUG("sic_server_stop: failed to de-register migration event");
        return -1;
    }
    server->migration_trigger_state = SIC_MIGR_TRIGGER_NONE;
    return 0;
}

int sic_server_start(SicServer *server)
{
    if (!server) {
        SERVER_DEBUG("sic_server_start: Failed - server handle is NULL");
        return -1;
    }
    // A receiver's sockets bring handed-over connections, not TCP ones.
    const bool receiver = server->demux_mode == HVSICDEMUX_RECEIVER;
    if (server->sock >= 0) {
        T_event_set_socket_e(server->env, server->sock,
                             receiver ? sic_server_hvsicdemux_uds_handler : sic_server_accept, server);
        SERVER_DEBUG("sic_server_start: registered bind socket (%d) for server 0x%p", server->sock,
                     static_cast<void *>(server));
    }
    if (server->uds_sock >= 0) {
        T_event_set_socket_e(server->env, server->uds_sock, sic_server_hvsicdemux_uds_handler, server);
        SERVER_DEBUG("sic_server_start: registered bind UDS socket (%d) for server 0x%p", server->uds_sock,
                     static_cast<void *>(server));
    }
    if (receives(server) && add_migration_trigger(server) < 0)
        return -1;
    SERVER_DEBUG("sic_server_start: server 0x%p started successfully.", static_cast<void *>(server));
    return 0;
}

static void resume_accept(void *opaque)
{
    auto *server = static_cast<SicServer *>(opaque);
    server->backing_off = 0;
    if (server->sock >= 0 && !server->stopped)
        T_event_resume_socket_e(server->env, server->sock);
}

// Leaves the loop's watch of one of the server's sockets, if open, and
// closes it; what names it in the line.
static void close_socket(SicServer *server, int *sock, const char *what)
{
    if (*sock < 0)
        return;
    T_event_del_socket_e(server->env, *sock);
    SERVER_DEBUG("sic_server_stop: deregistered %s (%d) for server 0x%p", what, *sock,
                 static_cast<void *>(server));
    SkClose(*sock);
    *sock = -1;
}

// Leaves the loop's watch of the listening sockets and closes them. A
// receiver still waiting for its own SIC name stops waiting: the socket
// opened for it later would call a server that is gone.
static void close_listener(SicServer *server)
{
    if (server->backing_off) {
        T_event_desched_e(server->env, resume_accept, server);
        server->backing_off = 0;
    }
    if (server->demux_mode == HVSICDEMUX_RECEIVER)
        hvsicdemux__forget_port(server);
    close_socket(server, &server->uds_sock, "bind UDS socket");
    close_socket(server, &server->sock, "bind socket");
}

int sic_server_stop(SicServer *server)
{
    if (!server) {
        SERVER_DEBUG("sic_server_stop: NULL server");
        return -1;
    }
    close_listener(server);
    if (del_migration_trigger(server) < 0)
        return -1;
    server->stopped = 1;
    return 0;
}

int sic_stop_server(SicServer *server)
{
    if (sic_server_stop(server) < 0)
        return -1;
    sic_server_destroy(server);
    return 0;
}

void sic_server_destroy(SicServer *server)
{
    // Taking a reference needs no ordering, as the taker already holds one
    // (a connection's, or the record's it arrived with). The release orders
    // this holder's use of the server before the freeing that another
    // thread's last release may run.
    if (!server || server->refcount.fetch_sub(1, std::memory_order_acq_rel) > 1)
        return;
    close_listener(server);
    del_migration_trigger(server);
    sic_free_myaddr(server->myaddr);
    SicServer *origin = server->origin;
    free(server);
    sic_server_destroy(origin);
}

int sic__server_stopped(const SicServer *server)
{
    return server->origin ? server->origin->stopped : server->stopped;
}

int sic_server_get_socket(SicServer *server)
{
    return server ? server->sock : -1;
}

int sic_server_set_log_server(SicServer *server)
{
    if (!server) {
        SERVER_TOPIC("sic_server_set_log_server: NULL opq (sic_server_rec)");
        return -1;
    }
    server->log_server = 1;
    return 0;
}

int sic_server_dont_send_my_addrs_in_bc(SicServer *server)
{
    if (server)
        server->dont_send_my_addrs = 1;
    return 0;
}

int sic_server_set_migration(SicServer *server, int on)
{
    if (!server)
        return -1;
    server->migration = on ? 1 : 0;
    return 0;
}

// A failed accept never costs the listener: a client that gave up, a
// protocol error on one connection or a signal concern that connection
// alone; running out of descriptors pauses accepting for a moment instead
// of spinning on a socket that stays readable.
static void accept_failed(SicServer *server, int err)
{
    switch (err) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return;
    case ECONNABORTED:
    case EPROTO:
    case EINTR:
        SERVER_DEBUG("sic_server_accept: accept on socket %d failed (errno %d), ignored", server->sock, err);
        return;
    case EMFILE:
    case ENFILE:
        SERVER_DEBUG("sic_server_accept: out of descriptors on socket %d, pausing accept for %d ms",
                     server->sock, SIC_SERVER_ACCEPT_BACKOFF_MS);
        if (!server->backing_off) {
            server->backing_off = 1;
            T_event_suspend_socket_e(server->env, server->sock);
            T_event_sched_e(server->env, SIC_SERVER_ACCEPT_BACKOFF_MS, resume_accept, server);
        }
        return;
    default:
        SERVER_DEBUG("sic_server_accept: failed accept socket %d (errno %d), listener kept", server->sock,
                     err);
        return;
    }
}

int sic_server_accept(int sock, void *opaque)
{
    auto *server = static_cast<SicServer *>(opaque);
    int fd = fwasync_accept(sock);
    if (fd < 0) {
        accept_failed(server, errno);
        return 0;
    }
    if (server->migration && server->migration_stage == SIC_MIGR_TRANSPORT_ESTABLISHED) {
        int rc = sic_server_do_migration_phase1(fd, server, nullptr, nullptr, nullptr);
        if (rc < 0) {
            SERVER_DEBUG("sic_server_accept: migration failed - aborting connection, migration stage is "
                         "SIC_MIGR_TRANSPORT_ESTABLISHED");
            SkClose(fd);
            return -1;
        }
        // The socket now belongs to the target's loop.
        if (rc == 1)
            return 0;
    } else if (server->migration) {
        SERVER_DEBUG("sic_server_accept: no migration is done in SIC_MIGR_TRANSPORT_ESTABLISHED- connection "
                     "continues in the same thread.");
    }
    sic_new_conn(fd, server);
    return 0;
}

FwConn *sic_server_attach_new_conn(int sock, SicServer *server)
{
    return sic_new_conn(sock, server);
}
