// Timed mechanisms of sessions: a keep-alive per connection, so that an idle
// connection still carries a datagram every so many milliseconds; an
// inactivity time-out per session; and pings, of a peer entity over a
// connection of its own and of the peer of a session.
#pragma once

#include <cstdint>

struct _NexalSession;
struct _NexalEntity;
struct NexalInfo;

// Called when the session's time-out runs out; non-zero ends the session.
typedef int (*NexalTimeoutHandler)(_NexalSession *session);
// The outcome of nexal_ping_entity: the peer's entity type id when answered,
// or -1 never connected, -2 no connection, -3 not sent, -4 no answer, -5
// timed out.
typedef void (*NexalPingEntityCallback)(int status, void *arg);
// The outcome of nexal_ping_peer: status 0 answered (with the round trip in
// ms and the peer's information when info_flag is set), -3 not sent, -5
// timed out.
typedef void (*NexalPingPeerCallback)(_NexalSession *session, int info_flag, NexalInfo *info, int rtt_ms,
                                      int status, void *arg);

// The connection carries a keep-alive at the smallest interval its sessions
// asked for. 0, or -1 for a null session or a connection that is closing.
int nexal_start_keep_alive(_NexalSession *session, int interval_ms);
int nexal_stop_keep_alive(_NexalSession *session);

// A time-out of 0 cancels it; traffic of the session re-arms it. 0 or -1.
int nexal_set_session_timeout(_NexalSession *session, int timeout_ms);
int nexal_set_session_timeout_handler(_NexalSession *session, NexalTimeoutHandler handler);

// 0, or -1 when the ping could not be started (the callback is then never
// called).
int nexal_ping_entity(_NexalEntity *entity, _NexalEntity *peer, NexalPingEntityCallback callback, void *arg,
                      int timeout_ms);
int nexal_ping_peer(_NexalSession *session, int timeout_ms, NexalPingPeerCallback callback, void *arg);
