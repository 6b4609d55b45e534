// Calls of the timed mechanisms shared with the sessions and connections.
#pragma once

struct _NexalSession;
struct _NexalComm;
struct _NexalDatagram;

// Re-plans the connection's keep-alive after the session's interval changed.
int nexal_comm_set_keep_alive_interval(_NexalComm *comm, _NexalSession *session);
// Cancels the connection's keep-alive timer (the connection is going).
void nexal__stop_comm_keep_alive(_NexalComm *comm);
// Re-arms the session's time-out after traffic.
void nexal_reschedule_timeout(_NexalSession *session);
// Cancels the session's time-out and its ping (the session is going).
void nexal__cancel_session_timers(_NexalSession *session);
void nexal__cancel_timeout(_NexalSession *session);
// The ping datagrams (types 11 to 14) a connection received.
void nexal__got_ping_entity_request(_NexalComm *comm, _NexalDatagram *dg);
void nexal__got_ping_entity_reply(_NexalComm *comm, _NexalDatagram *dg);
void nexal__got_ping_peer_request(_NexalComm *comm, _NexalDatagram *dg);
void nexal__got_ping_peer_reply(_NexalComm *comm, _NexalDatagram *dg);
