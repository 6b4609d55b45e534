// Calls shared by the sources of sessions, and by the connections and timers
// that act on sessions.
#pragma once

#include <cstdint>

#include "session/session/nexal_session_record.h"

// The client side's creation behind nexal_new_session and
// nexal_new_generic_session.
_NexalSession *nexal_new_session_e(_NexalEntity *own, _NexalEntity *peer, int comm_type, int generic);
// The record on comm with its creator and start handler run, client and
// server side alike; null when a step failed (the half-made session is then
// destroyed with that step's reason).
_NexalSession *nexal__make_session(_NexalComm *comm, uint32_t id, int generic);
// Entering a session in a connection's table, and taking it out again.
int nexal_add_session_to_comm(_NexalComm *comm, _NexalSession *session);
void nexal_remove_session_from_comm(_NexalSession *session);
// The connection of the session is being destroyed: the session moves to the
// void connection when it does not need its peer, else it is destroyed.
void nexal__session_lost_comm(_NexalSession *session);
// Ends the session on the next loop turn with END_BY_APPLICATION or
// SESSION_TIMEOUT.
void nexal_end_session_e(_NexalSession *session, int reason);
int nexal_send_datagram_e(_NexalSession *session, _NexalDatagram *dg, int priority);
// The name of an end reason in debug lines.
const char *nexal__end_reason_name(int reason);
