// Finding the connection an entity holds under a key, or making a new one of
// the type the peer entity calls for.
#include <cstdlib>

#include "base/container/hash.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "runtime/conn/fwasync_connect.h"
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/entity/nexal_auth_type.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "session/internal/debug_text.h"
#include "session/seam/sic_seam.h"

// In-process to a running server of the same environment, else through the
// secure channel to an authenticated port, else clear TCP; -1 when the peer
// gives no way to reach it.
static int choose_type(const _NexalEntity *entity, const _NexalEntity *peer)
{
    int type = -1;
    // The order sets the preference: a peer whose server runs in this same environment is reached
    // in process even when it also has ports, and the secure channel comes before clear TCP.
    if (peer && (peer->flags & NEXAL_ENTITY_SERVER_RUNNING) && peer->env == entity->env)
        type = NEXAL_COMM_INPROC;
    else if (peer && peer->auth_port && peer->ip)
        type = NEXAL_COMM_AUTH;
    else if (peer && peer->port && peer->ip)
        type = NEXAL_COMM_TCP;
    TD_DEBUG_LINE(0, "c=%p s=%p comm_type=%d\n", static_cast<const void *>(entity),
                  static_cast<const void *>(peer), type);
    // Only the -1 case sets the error, so callers test the result rather than the error value.
    if (type < 0) {
        nexal__debug_line("Unable to resolve comm type...");
        nexal_set_errno(NEXAL_ERR_COMM_TYPE);
    }
    return type;
}

// The size of the new connection's session table: any value at all under the configuration key
// gives 256, one session per connection gives 1, and otherwise half the session limit, for example
// a limit of 10 gives 5.
static int session_table_size(_NexalEntity *entity)
{
    if (nexal_get_conf(entity->env, "nexal_client", "default_session_hash_size", nullptr))
        return 256;
    if (entity->flags & NEXAL_ENTITY_COMM_PER_SESSION)
        return 1;
    if (entity->max_sessions_per_comm != 0)
        return entity->max_sessions_per_comm / 2;
    return 256;
}

// The connection the entity holds under key, when it may take another
// session. A full one, or one scheduled for destruction, is moved to a key of
// its own so that a new one can take the asked key.
static _NexalComm *find_comm(_NexalEntity *entity, uint32_t key)
{
    void *k = hash_int_key(key);
    auto *comm = static_cast<_NexalComm *>(hash_lookup(entity->comms, k));
    if (!comm)
        return nullptr;
    TD_DEBUG_LINE(0, "nexal_get_comm: found comm for ent=%x, key=%x", entity->id, key);
    int sessions = hash_nelements(comm->sessions);
    int max = entity->max_sessions_per_comm;
    // A limit of 0 means no limit; with a limit of 4, a connection holding 4 sessions is moved
    // aside even though it still works.
    if (!(max > 0 && sessions >= max) && !(comm->close_flags & NEXAL_COMM_SCHEDULED))
        return comm;
    // The moved connection keeps running for its present sessions under a fresh id from the
    // environment.
    uint32_t alt_key = nexal_get_new_id(entity->env);
    TD_DEBUG_LINE(0, "nexal_get_comm: session mult: changing comm: nsessions = %d, alt_key: %p", sessions,
                  hash_int_key(alt_key));
    // Deleted before the insert, so the table never holds the connection under two keys.
    hash_delete(entity->comms, k);
    if (hash_insert(entity->comms, hash_int_key(alt_key), comm))
        comm->key = alt_key;
    else
        // Out of memory: the old connection leaves the table, and goes when
        // its scheduled destruction (or its last session) comes.
        comm->key = 0;
    // Null even after the move, so the caller makes a new connection under the asked key.
    return nullptr;
}

// The zeroed record, entered in the entity's table; null on failure.
static _NexalComm *make_comm(_NexalEntity *entity, _NexalEntity *peer, int type, int passive, uint32_t key)
{
    // calloc leaves every field zero or null, so state, transports and reassembly start empty.
    auto *comm = static_cast<_NexalComm *>(calloc(1, sizeof(_NexalComm)));
    if (!comm) {
        nexal__debug_line("nexal_get_comm: Unable to allocate comm.");
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return nullptr;
    }
    comm->entity = entity;
    comm->peer = peer;
    comm->type = type;
    comm->id = nexal_get_new_id(entity->env);
    // A passive connection is entered under its own fresh id rather than the caller's key.
    comm->key = passive ? comm->id : key;
    if (passive)
        comm->state |= NEXAL_COMM_PASSIVE;
    int size = session_table_size(entity);
    TD_DEBUG_LINE(0, "nexal_get_comm: Creating session hash (size=%d)", size);
    comm->sessions = hash_create_with_destr(size, hash_intvalue, hash_intcmp, nullptr, nullptr, 0);
    if (!comm->sessions) {
        nexal__debug_line("nexal_get_comm: Unable to create session-list");
        nexal_set_errno(NEXAL_ERR_MALLOC);
        free(comm);
        return nullptr;
    }
    // On failure the record never entered the table, so its session table and the record itself
    // are freed here by hand.
    if (!hash_insert(entity->comms, hash_int_key(comm->key), comm)) {
        nexal__debug_line("nexal_get_comm: Unable to insert comm to hash table.");
        nexal_set_errno(NEXAL_ERR_MALLOC);
        hash_destroy(comm->sessions);
        free(comm);
        return nullptr;
    }
    TD_DEBUG_LINE(0, "nexal_get_comm: ADDING comm=%p to ent=%p with key=%x", static_cast<void *>(comm),
                  static_cast<void *>(entity), comm->key);
    return comm;
}

// Incoming connections take buffer size and Nagle setting from the entity itself, outgoing ones
// from the peer. On failure the connection is already destroyed, so callers must return without
// touching it.
static bool add_tcp_transport(_NexalComm *comm, const _NexalEntity *sizes, const char *line)
{
    comm->tcp = static_cast<NexalTcpConn *>(calloc(1, sizeof(NexalTcpConn)));
    if (!comm->tcp) {
        nexal__debug_line(line);
        nexal_destroy_comm(comm);
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return false;
    }
    comm->tcp->buf_size = sizes->conn_buf_size;
    comm->tcp->no_nagle = sizes->no_nagle;
    return true;
}

// Starts the clear connect to the peer. The completion may run inside the
// connect call when it fails at once; it then destroys the connection.
static _NexalComm *connect_tcp(_NexalComm *comm)
{
    _NexalEntity *peer = comm->peer;
    int32_t status = -1;
    // The completion reports through this stack variable while the connect call runs; it is set to
    // 1 when the completion destroyed the connection.
    comm->tcp->connect_status = &status;
    FwConn *conn = fwasync_connect_e(comm->entity->env->t_env, peer->ip, peer->port, 0,
                                     nexal_fwasync_connected, comm, 60000);
    // The connection is gone, so nothing of it may be touched.
    if (status == 1)
        return nullptr;
    // Cleared because the variable dies with this frame; a later completion must not write to it.
    comm->tcp->connect_status = nullptr;
    if (!conn) {
        // Refused without a word to the completion: nothing else will
        // remove the connection from the table.
        nexal__debug_line("nexal_get_comm: error in fwasync_connect");
        nexal_destroy_comm(comm);
        return nullptr;
    }
    // The completion may already have stored the connection it was given.
    if (!comm->tcp->conn)
        comm->tcp->conn = conn;
    return comm;
}

static _NexalComm *connect_auth(_NexalComm *comm)
{
    auto *pending = static_cast<NexalAuthPending *>(calloc(1, sizeof(NexalAuthPending)));
    if (!pending) {
        nexal__debug_line("nexal_get_comm: Unable to malloc auth_opaque");
        nexal_destroy_comm(comm);
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return nullptr;
    }
    _NexalEntity *peer = comm->peer;
    int32_t status = -1;
    pending->comm = comm;
    // Same pattern as the clear connect: the completion reports through this stack variable only
    // while nexal_sic_connect runs.
    pending->status = &status;
    comm->tcp->pending = pending;
    // The second argument is 0 on this connecting side and 1 for an incoming secure connection.
    comm->tcp->auth_type = nexal_get_auth_type(peer->auth_type, 0);
    SicClientConn *connect = nullptr;
    int rc = nexal_sic_connect(comm->entity, peer, peer->ip, peer->auth_port, nexal_auth_client_connected,
                               pending, &connect);
    // Status 1: the completion destroyed the connection during the call.
    if (status == 1) {
        nexal__debug_line("nexal_get_comm: error in nexal_sic_connect. COMM  destroyed");
        return nullptr;
    }
    // Still -1: the completion has not run, so it gets the client handle instead of the stack
    // pointer.
    if (status == -1) {
        pending->status = nullptr;
        pending->connect = connect;
    }
    if (rc != 0) {
        nexal__debug_line("nexal_get_comm: error in nexal_sic_connect");
        // When the completion already ran, the pending record is left to it.
        if (status == -1) {
            // The completion was never called and never will be.
            comm->tcp->pending = nullptr;
            free(pending);
        }
        nexal_destroy_comm(comm);
        return nullptr;
    }
    return comm;
}

static _NexalComm *make_inproc(_NexalComm *comm, _NexalComm *peer_comm)
{
    comm->inproc = static_cast<NexalInprocConn *>(calloc(1, sizeof(NexalInprocConn)));
    if (!comm->inproc) {
        nexal__debug_line("nexal_get_comm: Unable to allocate memory for inter-conn");
        nexal_destroy_comm(comm);
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return nullptr;
    }
    // Without a peer connection this side starts the pair: the call makes a passive connection in
    // the peer with this one as incoming, and that call reaches this function again with this
    // connection as peer_comm, which links both and marks both connected.
    if (!peer_comm) {
        peer_comm = nexal_get_comm(comm->peer, comm->entity, NEXAL_COMM_INPROC, 1, comm, 0);
        if (!peer_comm) {
            nexal__debug_line("nexal_get_comm: Unable to create comm in peer..");
            nexal_destroy_comm(comm);
            return nullptr;
        }
        // The recursive call has already linked and connected this connection.
        return comm;
    }
    // Linked before either is marked connected, so each already knows its partner when that
    // happens.
    nexal__inproc_link(comm, peer_comm);
    nexal_comm_connected(peer_comm);
    nexal_comm_connected(comm);
    return comm;
}

_NexalComm *nexal_get_comm(_NexalEntity *entity, _NexalEntity *peer, int type, int passive, void *incoming,
                           uint32_t key)
{
    // Active callers reuse a connection under the key; passive ones always make a new one and need
    // the entity's server running.
    if (!passive) {
        if (_NexalComm *found = find_comm(entity, key))
            return found;
    } else if (!(entity->flags & NEXAL_ENTITY_SERVER_RUNNING)) {
        TD_DEBUG_LINE(0, "nexal_get_comm: Server %p not running. Cannot create comm to it.",
                      static_cast<void *>(entity));
        nexal_set_errno(NEXAL_ERR_SERVER_NOT_RUNNING);
        return nullptr;
    }
    TD_DEBUG_LINE(0, "nexal_get_comm: creating comm for ent=%x  peer=%x passive=%d key=%x info=%p",
                  entity->id, peer ? peer->id : 0, passive, key, incoming);
    // A type left to choice is resolved from the peer; -1 ends here with the error already set.
    if (type == NEXAL_COMM_ANY && (type = choose_type(entity, peer)) < 0)
        return nullptr;
    _NexalComm *comm = make_comm(entity, peer, type, passive, key);
    if (!comm)
        return nullptr;
    // Without an incoming connection, these types must reach out to the peer themselves.
    bool outgoing =
        !incoming && (type == NEXAL_COMM_TCP || type == NEXAL_COMM_AUTH || type == NEXAL_COMM_INPROC);
    // Checked after the record exists, so the half-made connection is destroyed rather than left
    // in the table.
    if (outgoing && !peer) {
        nexal__debug_line("nexal_get_comm: no peer entity to connect to");
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        nexal_destroy_comm(comm);
        return nullptr;
    }
    switch (type) {
    case NEXAL_COMM_TCP:
        if (incoming) {
            if (!add_tcp_transport(comm, entity, "nexal_get_comm: Unable to allocate memory for tcp-conn"))
                return nullptr;
            // An accepted clear connection takes over the FwConn it arrived on instead of
            // connecting.
            return nexal_set_fwasync_conn(comm, static_cast<FwConn *>(incoming)) == 0 ? comm : nullptr;
        }
        if (!add_tcp_transport(comm, peer, "nexal_get_comm: Unable to allocate memory for tcp-conn"))
            return nullptr;
        return connect_tcp(comm);
    case NEXAL_COMM_INPROC:
        return make_inproc(comm, static_cast<_NexalComm *>(incoming));
    case NEXAL_COMM_VOID:
        // A void connection has no transport; the record alone is returned.
        return comm;
    case NEXAL_COMM_AUTH:
        if (incoming) {
            if (!add_tcp_transport(comm, entity, "nexal_get_comm: Unable to allocate memory for auth-conn"))
                return nullptr;
            // The accepting side's auth type comes from the entity itself, not from the peer.
            comm->tcp->auth_type = nexal_get_auth_type(entity->auth_type, 1);
            return nexal_set_fwasync_conn(comm, static_cast<FwConn *>(incoming)) == 0 ? comm : nullptr;
        }
        if (!add_tcp_transport(comm, peer, "nexal_get_comm: Unable to allocate memory for auth-conn"))
            return nullptr;
        return connect_auth(comm);
    // An unknown type leaves the record in the table until it is destroyed here.
    default:
        TD_DEBUG_LINE(0, "nexal_get_comm: Bad comm_type = %d.", type);
        nexal_set_errno(NEXAL_ERR_COMM_TYPE);
        nexal_destroy_comm(comm);
        return nullptr;
    }
}
