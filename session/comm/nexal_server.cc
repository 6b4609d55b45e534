// The server side of an entity: listening on its port (and, through the
// secure channel, on its authenticated port) and taking the connections that
// arrive there.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "runtime/conn/fwasync_connect.h"
#include "runtime/loop/events.h"
#include "runtime/net/addr_text.h"
#include "runtime/net/sockets.h"
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/entity/internal/nexal_entity_internal.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "session/event/nexal_event.h"
#include "session/internal/debug_text.h"
#include "session/seam/sic_seam.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/server/sic_server.h"

// Passed to listen() as its backlog.
static const int listen_backlog = 10;

// The address as text for the failure lines.
static const char *address_text(char *buf, uint32_t ip)
{
    // An ip of 0 is written as localhost instead of being converted, and a failed conversion gives
    // the text NULL; buf must hold a dotted IPv4 address.
    if (ip == 0)
        return "localhost";
    if (!fw_inet_ntoa(buf, ip)) {
        nexal__debug_line("nexal_socket_create_and_bind: fw_inet_ntoa failed");
        return "NULL";
    }
    return buf;
}

// A listening TCP socket on the entity's address and port, or -1.
static int nexal_socket_create_and_bind(const _NexalEntity *entity)
{
    // 32 bytes fit a dotted IPv4 address, which is at most 15 characters plus the terminator.
    char text[32];
    int fd = SkSocket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        nexal__debug_line("Unable to create a socket for server");
        nexal_set_errno(NEXAL_ERR_SOCKET_CREATE);
        return -1;
    }
    int one = 1;
    // A failed SO_REUSEADDR is only logged, and the bind is still tried.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0)
        nexal__debug_line("nexal_listen_to_port: Unable to setsockopt to REUSEADDR");
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // ip and port go into sockaddr_in as they stand, so the entity holds both in network byte
    // order, as the ntohs in the failure lines also shows.
    sa.sin_addr.s_addr = entity->ip;
    sa.sin_port = entity->port;
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) < 0) {
        TD_DEBUG_LINE(-1, "Unable to bind to port=%d ip=%s", ntohs(entity->port),
                      address_text(text, entity->ip));
        SkClose(fd);
        nexal_set_errno(NEXAL_ERR_SOCKET_CREATE);
        return -1;
    }
    // The socket is made non-blocking for the event loop. Each failure after the socket exists
    // closes fd and sets NEXAL_ERR_SOCKET_CREATE before returning -1.
    if (listen(fd, listen_backlog) < 0 || !SkSetNonBlock(fd)) {
        TD_DEBUG_LINE(-1, "Error in listen. port=%d ip=%s", ntohs(entity->port),
                      address_text(text, entity->ip));
        SkClose(fd);
        nexal_set_errno(NEXAL_ERR_SOCKET_CREATE);
        return -1;
    }
    return fd;
}

// The listening socket is readable: one connection is waiting.
static int accept_connection(int listen_fd, void *arg)
{
    auto *entity = static_cast<_NexalEntity *>(arg);
    // Runs once per readiness report of the listening socket and takes one connection; a failed
    // accept is only logged.
    int fd = fwasync_accept(listen_fd);
    if (fd < 0) {
        nexal__debug_line("Unable to accept");
        return 0;
    }
    FwConn *conn = fwasync_new_conn_e(entity->env->t_env, fd);
    if (!conn) {
        nexal__debug_line("Unable to make new_conn");
        SkClose(fd);
        nexal_set_errno(NEXAL_ERR_UNKNOWN);
        return -1;
    }
    // Like every accepted connection, the comm has no peer entity. If it cannot be made, the
    // FwConn is ended here, since no comm owns it.
    _NexalComm *comm = nexal_get_comm(entity, nullptr, NEXAL_COMM_TCP, 1, conn, 0);
    if (!comm) {
        nexal__debug_line("Unable to create conn for fwasync_conn");
        fwasync_end_conn(conn);
        return 0;
    }
    // An accepted connection is connected at once, so the queue replay and NEXAL_SIG_CONNECTED run
    // now.
    nexal_comm_connected(comm);
    return 0;
}

// The secure channel hands over an authenticated connection (or its failure).
static int nexal_new_auth_conn_to_server(FwConn *conn, void *opaque, int)
{
    auto *entity = static_cast<_NexalEntity *>(opaque);
    if (!conn) {
        nexal__debug_line("nexal_new_auth_conn_to_server:Failed to get conn");
        nexal_set_errno(NEXAL_ERR_UNKNOWN);
        return -1;
    }
    int err = sic_errno(conn);
    // A failed handshake makes no comm. The entity's auth_failure hook, when set, gets the peer's
    // IPv4 address (0 for other address types), the error number and its message, and 0 is
    // returned.
    if (err) {
        const char *text = sic_errmsg(conn);
        char peer[32];
        uint32_t ip = conn->peer_addr.type == XADDR_IPV4 ? conn->peer_addr.ipv4 : 0;
        TD_DEBUG_LINE(0, "nexal_new_auth_conn_to_server: conn from %s to entity %s (0x%x) failed (%d) %s",
                      address_text(peer, ip), entity->name ? entity->name : "?", entity->id, err,
                      text ? text : "No SIC error message");
        if (entity->auth_failure)
            entity->auth_failure(entity, ip, err, text);
        return 0;
    }
    // After a good handshake the comm gets the authenticated type; the function returns 1 once it
    // is connected, or 0 if the comm cannot be made.
    _NexalComm *comm = nexal_get_comm(entity, nullptr, NEXAL_COMM_AUTH, 1, conn, 0);
    if (!comm) {
        nexal__debug_line("Unable to create conn for fwasync_conn");
        return 0;
    }
    nexal_comm_connected(comm);
    return 1;
}

// Every registration the entity asks for; false at the first that fails.
static bool listen_all(_NexalEntity *entity)
{
    // Registrations run in order: the memory event handler, the TCP listener, then the
    // authenticated listener. The first failure returns false and leaves the earlier registrations
    // in place for the caller to undo.
    _NexalEnv *env = entity->env;
    if (entity->listen_flags & NEXAL_LISTEN_MEM_EVENTS_FLAG) {
        // The id is stored in the entity only after its handler was set.
        int id = nexal_new_event_id();
        if (nexal_set_event_handler(env, id, mem_comm_event_handler, entity) < 0)
            return false;
        entity->mem_event_id = id;
    }
    // A port of 0 means no clear listener, and an auth_port of 0 means no authenticated one.
    if (entity->port) {
        int fd = nexal_socket_create_and_bind(entity);
        if (fd < 0)
            return false;
        entity->listen_fd = fd;
        T_event_set_socket_e(env->t_env, fd, accept_connection, entity);
        TD_DEBUG_LINE(0, "Listening to port %d", ntohs(entity->port));
    }
    if (entity->auth_port) {
        // The secure channel gets the address and port in host order. It calls
        // nexal_new_auth_conn_to_server with the entity for each handshake result, and it is also
        // given the entity's context-decision state and functions.
        entity->sic_server = sic_mult_identity_server_addrbind(
            env->t_env, ntohl(entity->ip), ntohs(entity->auth_port), nexal_new_auth_conn_to_server,
            entity->ctx_decision_state, nexal_sic_get_ctx_id_by_conn_decision_func,
            nexal_get_sic_handle_by_context_id, entity);
        if (!entity->sic_server)
            return false;
        TD_DEBUG_LINE(0, "Listening to auth-port %d", ntohs(entity->auth_port));
    }
    return true;
}

int nexal_listen_to_port(_NexalEntity *entity)
{
    // SIGPIPE is ignored for the whole process before any listener exists, so a write to a peer
    // that reset the connection returns an error instead of ending the process.
    fwsetsignal(SIGPIPE, SIG_IGN, 0);
    if (listen_all(entity))
        return 0;
    nexal__debug_line("Listen failed");
    // Undoes whatever listen_all registered before the step that failed.
    nexal_unlisten_to_port(entity);
    return -1;
}

int nexal_start_server(_NexalEntity *entity)
{
    // A second start returns 0 without listening again. The flag is set before listening and stays
    // set when listening fails.
    if (entity->flags & NEXAL_ENTITY_SERVER_RUNNING) {
        nexal__debug_line("The server already runs");
        return 0;
    }
    entity->flags |= NEXAL_ENTITY_SERVER_RUNNING;
    return nexal_listen_to_port(entity) == 0 ? 0 : -1;
}
