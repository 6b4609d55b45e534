// Sessions: one conversation between a local entity and a peer entity of the
// same entity type, carried with other sessions on one connection. The client
// side opens a session with nexal_new_session; the server side makes its half
// when the create-session datagram arrives. Every datagram a connection
// receives is demultiplexed here by session id and type. A session always
// ends through nexal_destroy_session, on the next loop turn when the
// application or a time-out ends it, at once when the peer or the connection
// does.
#pragma once

#include <cstdint>

#include "session/comm/nexal_comm.h"
#include "session/entity/nexal_entity.h"

struct _NexalEnv;
struct _NexalEntity;
struct _NexalSession;
struct _NexalComm;
struct _NexalDatagram;

// Why a session ended; nexal_session_end_reason gives it to the end handlers.
enum : int32_t {
    SESSION_NOT_ENDED = 0,             // made, but never attached
    END_BY_APPLICATION = 1,            // nexal_end_session, a failing handler or demultiplexer
                                       // (nexal_session_demux_failure tells the latter)
    UNABLE_TO_ATTACH_COMM = 2,         // could not be entered in its connection
    ENTITY_TYPE_SESSION_INIT_FAIL = 3, // the entity type's creator failed
    ENTITY_SESSION_INIT_FAIL = 4,      // the user's start handler failed
    COMM_FAILURE = 5,                  // the create-session datagram could not be sent
    BAD_VERSION = 6,                   // the accept carried another version than 1.1
    PEER_SEND_DROP = 7,
    PEER_ENDED = 8,
    PEER_SEND_RESET = 9,
    COMM_IS_DEAD = 10, // the connection was destroyed
    SIC_FAILURE = 11,  // the authenticated connection failed in the secure channel
    SESSION_TIMEOUT = 12,
};

// Datagram types the session layer handles itself (header type field).
enum : int {
    DGTYPE_CREATE_SESSION = 1,
    DGTYPE_DROP_SESSION = 2,
    DGTYPE_END_SESSION = 3,
    DGTYPE_RESET_SESSION = 4,
    DGTYPE_SESSION_ACCEPTED = 5,
    DGTYPE_SESSION_BAD_VERSION = 6,
    DGTYPE_COMM_IDLE = 10,
    DGTYPE_PING_ENTITY_REQUEST = 11,
    DGTYPE_PING_ENTITY_REPLY = 12,
    DGTYPE_PING_PEER_REQUEST = 13,
    DGTYPE_PING_PEER_REPLY = 14,
    DGTYPE_KEEP_ALIVE = 15,
    DGTYPE_CREATE_GENERIC_SESSION = 16,
    DGTYPE_FRAGMENT = 17,
};

typedef void (*NexalSessionVisitor)(_NexalSession *session);
typedef void (*NexalSessionVisitor2)(_NexalSession *session, void *arg);

// A new session from own to peer on a connection of the type (NEXAL_COMM_ANY:
// chosen by the peer's address and ports);
// the create-session datagram is queued when the connection is not yet up,
// so the session can be used at once. Null on failure.
_NexalSession *nexal_new_session(_NexalEntity *own, _NexalEntity *peer, int comm_type);
_NexalSession *nexal_new_generic_session(_NexalEntity *own, _NexalEntity *peer);
// Ends the session on the next loop turn with END_BY_APPLICATION.
void nexal_end_session(_NexalSession *session);
// Ends the session now: tells the peer (unless it is gone), runs the
// handlers, leaves the connection and frees the record.
void nexal_destroy_session(_NexalSession *session, int reason);

// 0, or -1 (nexal_errno 11 for a closed session, 18 for a congested
// connection at normal priority).
int nexal_send_datagram(_NexalSession *session, _NexalDatagram *dg);
int nexal_send_high_pri_datagram(_NexalSession *session, _NexalDatagram *dg);
// A datagram without body; without a session it goes on comm with
// session_id in its header.
int nexal_send_simple_datagram(_NexalSession *session, int type, _NexalComm *comm, uint32_t session_id);
int nexal_send_simple_high_pri_datagram(_NexalSession *session, int type, _NexalComm *comm,
                                        uint32_t session_id);

// Hands a received datagram to its session (or to the connection level);
// 0, or -1 where a datagram is refused.
int nexal_demultiplex_datagram(_NexalComm *comm, _NexalDatagram *dg);

// Reading stays suspended on the whole connection while any of its sessions
// holds it suspended. 0, or -1 when nothing changed.
int nexal_suspend_session_read(_NexalSession *session);
int nexal_resume_session_read(_NexalSession *session);
// Hands on at once the datagrams the session's connection has read and not
// yet handed on (the rest of a read that gave way to a due loop call), also
// while reading is suspended; nothing more is read. 0, also when nothing is
// held; -1 when the session has no connected reader, or from inside a
// dispatch of that connection, which hands them on itself.
int nexal_deliver_session_read(_NexalSession *session);
// The session outlives its peer: it moves to the entity's void connection
// when the peer or the connection goes.
void nexal_session_doesnt_need_peer(_NexalSession *session);
int nexal_move_session_to_non_comm(_NexalSession *session);

// Accessors.
int nexal_session_end_reason(_NexalSession *session);
// A session its demultiplexer ended because a datagram could not be handled
// ends with END_BY_APPLICATION like an orderly end; this tells the two
// apart: the failing result (-1, -2 or another value than 0 and 1), or 0
// when the session did not end that way (and for a null session).
int nexal_session_demux_failure(_NexalSession *session);
int nexal_session_is_closed(_NexalSession *session);
_NexalEnv *nexal_get_session_env(_NexalSession *session);
_NexalEntity *nexal_get_own_entity(_NexalSession *session);
_NexalEntity *nexal_get_peer_entity(_NexalSession *session);
int nexal_is_generic_session(_NexalSession *session);
NexalSignalHook nexal_session_get_user_signal_handler(_NexalSession *session);
int nexal_session_signal_handler_disable(_NexalSession *session);
int nexal_session_signal_handler_enable(_NexalSession *session);
// The slot of the entity type's per-session state and the application's
// slot; null for a null session.
void **_nexal_get_session_state_ptr(_NexalSession *session);
void **_nexal_get_session_opaque_ptr(_NexalSession *session);

// Calls fn for every session of every connection of the entity; the number
// visited, or -1 when a table cannot be walked.
int nexal_apply_on_all_sessions(_NexalEntity *entity, NexalSessionVisitor fn);
int nexal_apply_on_all_sessions2(_NexalEntity *entity, NexalSessionVisitor2 fn, void *arg);

// Ids are never given back; always 0.
int nexal_remove_id(_NexalEnv *env, uint32_t id);
