// Demultiplexing: every datagram a connection delivers goes to the
// connection level, to the session layer's own handling of session
// management, to the remote-call layer or to the entity type's
// demultiplexer, by its type and session id.
#include "base/container/hash.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/entity/nexal_entity_record.h"
#include "session/rpc/nexal_rpc.h"
#include "session/session/internal/nexal_session_internal.h"
#include "session/timer/internal/nexal_timer_internal.h"

static bool version_1_1(const _NexalDatagram *dg)
{
    int first = 0, second = 0;
    return dg_get_version(dg, &first, &second) == 0 && first == 1 && second == 1;
}

// Tells the peer that nothing here knows the session; a reset itself is
// never answered, so two ends cannot keep resetting each other.
static void reset_unknown(_NexalComm *comm, int type, uint32_t session_id)
{
    TD_DEBUG_LINE(0, "Could not find session. Send reset");
    if (type != DGTYPE_RESET_SESSION)
        nexal_send_simple_high_pri_datagram(nullptr, DGTYPE_RESET_SESSION, comm, session_id);
}

// Types 1 and 16 on the server side.
static int create_from_peer(_NexalComm *comm, _NexalDatagram *dg, int type, uint32_t session_id, bool exists)
{
    bool generic = type == DGTYPE_CREATE_GENERIC_SESSION;
    TD_DEBUG_LINE(0, "%s", generic ? "got DGTYPE_CREATE_GENERIC_SESSION." : "got DGTYPE_CREATE_SESSION.");
    if (exists) {
        TD_DEBUG_LINE(0, "session exists before created");
        return -1;
    }
    if (!(comm->entity->flags & NEXAL_ENTITY_SERVER_RUNNING)) {
        TD_DEBUG_LINE(0, "Cannot create new sessions for stoped server");
        reset_unknown(comm, type, session_id);
        return 0;
    }
    _NexalSession *session = nexal__make_session(comm, session_id, generic);
    if (!session) {
        TD_DEBUG_LINE(0, "Unable to create new session comm=%p.", static_cast<void *>(comm));
        reset_unknown(comm, type, session_id);
        return 0;
    }
    int reply = version_1_1(dg) ? DGTYPE_SESSION_ACCEPTED : DGTYPE_SESSION_BAD_VERSION;
    nexal_send_simple_high_pri_datagram(session, reply, nullptr, 0);
    return 0;
}

// Types 5 and 6 on the client side: the peer took the session.
static int established(_NexalSession *session, _NexalDatagram *dg)
{
    if (dg_get_datagram_type(dg) == DGTYPE_SESSION_BAD_VERSION)
        TD_DEBUG_LINE(0, "This should not occur in version 1-1");
    if (!version_1_1(dg) || (session->flags & NEXAL_SESSION_CLOSED)) {
        nexal_destroy_session(session, BAD_VERSION);
        return 0;
    }
    _NexalEntity *entity = session->comm->entity;
    if (entity->type->established && entity->type->established(session) != 0) {
        TD_DEBUG_LINE(0, "Entity Type session established handler - failed.");
        nexal_end_session(session);
        return -1;
    }
    if (entity->session_established && entity->session_established(session) != 0) {
        TD_DEBUG_LINE(0, "User Specified session established handler - failed.");
        nexal_end_session(session);
        return -1;
    }
    return 0;
}

// The peer gave the session up (types 2, 3 and 4).
static void peer_gone(_NexalSession *session, int type)
{
    session->flags |= NEXAL_SESSION_PEER_GONE;
    if (type == DGTYPE_DROP_SESSION) {
        TD_DEBUG_LINE(0, "got DGTYPE_DROP_SESSION for %s", session->name);
        nexal_destroy_session(session, PEER_SEND_DROP);
        return;
    }
    if (nexal_move_session_to_non_comm(session) != 0)
        nexal_destroy_session(session, type == DGTYPE_END_SESSION ? PEER_ENDED : PEER_SEND_RESET);
}

// The entity type's demultiplexer, when the type belongs to the session's
// entity type: the LEA types 4 and 5 share the types 0x400 to 0x5FF.
static int entity_demux(_NexalSession *session, _NexalDatagram *dg, int type)
{
    const _NexalEntityType *etype = session->comm->entity->type;
    if (!etype->demux) {
        TD_DEBUG_LINE(0, "nexal_demultiplex_datagram: BAD session id=%d type=%x",
                      static_cast<int>(session->id), type);
        return -1;
    }
    if ((type >> 8) >> 1 != etype->type_id >> 1) {
        TD_DEBUG_LINE(0, "Recieved datagram (%x) does not fit ENTITY", type);
        return -1;
    }
    return etype->demux(session, dg);
}

static int ordinary(_NexalComm *comm, _NexalSession *session, _NexalDatagram *dg, int type)
{
    if (!version_1_1(dg)) {
        TD_DEBUG_LINE(0, "bad version in datagram...");
        nexal_send_simple_high_pri_datagram(nullptr, DGTYPE_RESET_SESSION, comm, session->id);
        return 0;
    }
    if (session->flags & NEXAL_SESSION_CLOSED) {
        TD_DEBUG_LINE(0, "%s is closed, no demultiplex...", session->name);
        return 0;
    }
    nexal_reschedule_timeout(session);
    int rc = 0;
    if (!nexal_rpc_demultiplex(session, dg, &rc)) {
        if (session->generic)
            return 0;
        if (type < 0x100) {
            TD_DEBUG_LINE(0, "Unsupported in current version generic dgtype=%x", type);
            return -1;
        }
        rc = entity_demux(session, dg, type);
    }
    if (rc == 0)
        return 0;
    if (rc != 1 && rc != -1 && rc != -2)
        TD_DEBUG_LINE(0, "bad return value from entity demultiplexer:%d", rc);
    TD_DEBUG_LINE(0, "entity demultiplexer rc=%d, ending session", rc);
    // 1 is the peer's orderly end; anything else is a datagram that could
    // not be handled, which the end reason alone does not tell.
    if (rc != 1)
        session->demux_failure = rc;
    nexal_end_session(session);
    return 0;
}

int nexal_demultiplex_datagram(_NexalComm *comm, _NexalDatagram *dg)
{
    int type = dg_get_datagram_type(dg);
    uint32_t session_id = dg_get_session_id(dg);
    TD_DEBUG_LINE(0, "demultiplex type=%x session-id=%d", type, static_cast<int>(session_id));
    if ((type >= DGTYPE_COMM_IDLE && type <= DGTYPE_KEEP_ALIVE) || type == DGTYPE_FRAGMENT)
        return nexal__comm_level_datagram(comm, dg);
    auto *session = static_cast<_NexalSession *>(hash_lookup(comm->sessions, hash_int_key(session_id)));
    if (type == DGTYPE_CREATE_SESSION || type == DGTYPE_CREATE_GENERIC_SESSION)
        return create_from_peer(comm, dg, type, session_id, session != nullptr);
    if (!session) {
        reset_unknown(comm, type, session_id);
        return 0;
    }
    switch (type) {
    case DGTYPE_DROP_SESSION:
    case DGTYPE_END_SESSION:
    case DGTYPE_RESET_SESSION:
        peer_gone(session, type);
        return 0;
    case DGTYPE_SESSION_ACCEPTED:
    case DGTYPE_SESSION_BAD_VERSION:
        return established(session, dg);
    default:
        return ordinary(comm, session, dg, type);
    }
}
