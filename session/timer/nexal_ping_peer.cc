// Pinging the peer of a session (type 13, answered with type 14), and
// answering the peer's pings.
#include <sys/time.h>

#include <cstdlib>

#include "base/container/hash.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "runtime/loop/events.h"
#include "session/codec/dg.h"
#include "session/comm/nexal_comm_record.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "session/env/nexal_info.h"
#include "session/session/internal/nexal_session_internal.h"
#include "session/timer/internal/nexal_timer_internal.h"

// One outstanding ping of a peer.
struct NexalPingPeer {
    // The caller's outcome function. Every path that frees the record calls it once, except
    // nexal__cancel_session_timers, which frees the record without calling it.
    NexalPingPeerCallback callback;
    _NexalComm *comm;
    void *arg;
    int status; // 0 answered, -3 not sent, -5 timed out
    _NexalSession *session;
    // Taken only after a successful send and used for the round trip: sent at 1000.0 and answered
    // at 1042.7 gives an rtt of 42, since the int cast truncates.
    double sent_ms;
};

// Body of types 13 and 14 without information: ping id and flag.
static const int ping_body_size = 8;

// Seconds times 1000 plus microseconds over 1000, from the wall clock: tv_sec 2 and tv_usec 500
// give 2000.5.
static double now_ms()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) * 1000 + static_cast<double>(tv.tv_usec) / 1000;
}

static fwd_env *loop_of(const _NexalSession *session)
{
    return session->env->t_env;
}

// Clears both the outstanding flag and the pointer, so the session accepts a new ping; the record
// itself is left for the caller to free.
static void forget_ping(_NexalSession *session)
{
    session->ping_flags = 0;
    session->pending_ping = nullptr;
}

static void nexal_ping_peer_timeout(void *arg);

// Delivers a ping that could not be sent, on the loop turn after the call.
static void nexal_ping_peer_responder(void *arg)
{
    // Reached only when the send failed, with status -3; the callback gets no information and an
    // rtt of 0.
    auto *ping = static_cast<NexalPingPeer *>(arg);
    _NexalSession *session = ping->session;
    TD_DEBUG_LINE(0, "nexal_ping_peer_responder: etype = %d", ping->status);
    T_event_desched_e(loop_of(session), nexal_ping_peer_timeout, ping);
    // The ping is forgotten before the callback, so the callback may start a new ping on the same
    // session.
    forget_ping(session);
    ping->callback(session, 0, nullptr, 0, ping->status, ping->arg);
    free(ping);
}

static void nexal_ping_peer_timeout(void *arg)
{
    auto *ping = static_cast<NexalPingPeer *>(arg);
    _NexalSession *session = ping->session;
    TD_DEBUG_LINE(0, "nexal_ping_peer_timeout");
    // After this the pending pointer and flag are cleared, so a late reply finds no ping
    // outstanding and is ignored.
    ping->status = -5;
    forget_ping(session);
    ping->callback(session, 0, nullptr, 0, ping->status, ping->arg);
    free(ping);
}

// Stops the inactivity timer and frees a pending ping without calling it back; both events are
// descheduled because a pending ping may wait on either its time-out or its responder.
void nexal__cancel_session_timers(_NexalSession *session)
{
    nexal__cancel_timeout(session);
    NexalPingPeer *ping = session->pending_ping;
    if (!ping)
        return;
    T_event_desched_e(loop_of(session), nexal_ping_peer_timeout, ping);
    T_event_desched_e(loop_of(session), nexal_ping_peer_responder, ping);
    forget_ping(session);
    free(ping);
}

// A session that never pinged starts from 1, so its first id is 2.
static uint32_t nexal_get_ping_dg_id(_NexalSession *session)
{
    // A stored 0 counts as 1, so ids run 2, 3, 4 and so on; after 0xFFFFFFFF the id wraps to 0,
    // and the next call again gives 2.
    uint32_t last = session->last_ping_id ? session->last_ping_id : 1;
    TD_DEBUG_LINE(0, "nexal_get_ping_dg_id: dg_id(1) = %d", static_cast<int>(last));
    session->last_ping_id = last + 1;
    TD_DEBUG_LINE(0, "nexal_get_ping_dg_id: dg_id = %d", static_cast<int>(session->last_ping_id));
    return session->last_ping_id;
}

int nexal_ping_peer(_NexalSession *session, int timeout_ms, NexalPingPeerCallback callback, void *arg)
{
    if (!session || !callback) {
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    TD_DEBUG_LINE(0, "nexal_ping_peer: session_ID = %d", static_cast<int>(session->id));
    // One ping per session at a time; this refusal, like the missing-comm one, returns -1 without
    // setting an errno.
    if (session->pending_ping) {
        TD_DEBUG_LINE(0, "nexal_ping_peer: a ping of session %d is outstanding",
                      static_cast<int>(session->id));
        return -1;
    }
    if (!session->comm) {
        TD_DEBUG_LINE(0, "nexal_ping_peer: No comm for the session");
        return -1;
    }
    auto *ping = static_cast<NexalPingPeer *>(calloc(1, sizeof(NexalPingPeer)));
    if (!ping) {
        TD_DEBUG_LINE(0, "nexal_ping_peer: Unable to malloc ping_peer_opq");
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return -1;
    }
    *ping = NexalPingPeer{callback, session->comm, arg, 0, session, 0};
    uint32_t id = nexal_get_ping_dg_id(session);
    char body[ping_body_size];
    _NexalDatagram dg;
    dg_init(&dg, session, DGTYPE_PING_PEER_REQUEST, body, sizeof body);
    dg_printf(&dg, "dd", static_cast<int>(id), 0);
    TD_DEBUG_LINE(0, "nexal_ping_peer: sess: %d timeout:%d, dg_id:%d", static_cast<int>(session->id),
                  timeout_ms, static_cast<int>(id));
    // Set before sending, so a failed send still blocks new pings until the responder runs and so
    // that cancelling finds the record.
    session->pending_ping = ping;
    if (nexal_comm_send_datagram(session->comm, &dg, NEXAL_PRIORITY_HIGH) != 0) {
        ping->status = -3;
        TD_DEBUG_LINE(0, "nexal_ping_peer: Unable to send datagram");
        // A delay of 0 runs the responder on a later loop turn, so the callback never runs inside
        // this call and 0 is returned.
        T_event_sched_e(loop_of(session), 0, nexal_ping_peer_responder, ping);
        return 0;
    }
    // Sending counts as session traffic and re-arms the inactivity time-out.
    nexal_reschedule_timeout(session);
    // The reply handler requires both this flag and the pending record, and the flag is set only
    // after a successful send.
    session->ping_flags |= NEXAL_PING_OUTSTANDING;
    ping->sent_ms = now_ms();
    // With a time-out of 0 no timer runs: the ping waits for its reply or for cancellation.
    if (timeout_ms != 0)
        T_event_sched_e(loop_of(session), timeout_ms, nexal_ping_peer_timeout, ping);
    return 0;
}

static _NexalSession *session_of(_NexalComm *comm, const _NexalDatagram *dg)
{
    // Finds the session whose id the datagram carries among this comm's sessions; the result is
    // null when the comm has none by that id.
    void *key = hash_int_key(dg_get_session_id(dg));
    return static_cast<_NexalSession *>(hash_lookup(comm->sessions, key));
}

void nexal__got_ping_peer_request(_NexalComm *comm, _NexalDatagram *dg)
{
    int32_t id = 0, query = 0;
    // A malformed body or an unknown session is dropped silently; the query value is only logged.
    if (dg_scanf(dg, "dd", &id, &query) != 0)
        return;
    _NexalSession *session = session_of(comm, dg);
    if (!session) {
        TD_DEBUG_LINE(0, "nexal_got_ping_peer_request: session %d not found on comm %p",
                      static_cast<int>(dg_get_session_id(dg)), static_cast<void *>(comm));
        return;
    }
    TD_DEBUG_LINE(0, "got_peer_req: sess: %d, peer_dg_id:%d, query:%d", static_cast<int>(session->id), id,
                  query);
    // Receiving the request re-arms the inactivity time-out before the reply goes out.
    nexal_reschedule_timeout(session);
    char body[ping_body_size];
    _NexalDatagram reply;
    dg_init(&reply, session, DGTYPE_PING_PEER_REPLY, body, sizeof body);
    // The reply echoes the request's id, with flag 0 and no information.
    dg_printf(&reply, "dd", id, 0);
    if (nexal_comm_send_datagram(comm, &reply, NEXAL_PRIORITY_HIGH) != 0)
        TD_DEBUG_LINE(0, "nexal_got_ping_peer_req:Unable to send REPLY datagram");
}

void nexal__got_ping_peer_reply(_NexalComm *comm, _NexalDatagram *dg)
{
    int32_t id = 0, flag = 0;
    if (dg_scanf(dg, "dd", &id, &flag) != 0)
        return;
    NexalInfo *info = nullptr;
    // A non-zero flag means peer information follows; if allocation or parsing fails, the reply is
    // dropped before the session lookup.
    if (flag != 0) {
        info = nexal_info_init();
        if (!info || dg_scanf(dg, "+i", info) != 0) {
            nexal_info_destroy(info);
            return;
        }
    }
    _NexalSession *session = session_of(comm, dg);
    NexalPingPeer *ping = session ? session->pending_ping : nullptr;
    if (!session) {
        TD_DEBUG_LINE(0, "nexal_got_ping_peer_repl: session not found");
    } else if (!(session->ping_flags & NEXAL_PING_OUTSTANDING) || !ping) {
        // A reply nobody asked for changes nothing.
        TD_DEBUG_LINE(0, "nexal_got_ping_peer_reply: no ping outstanding for %s", session->name);
    } else if (static_cast<uint32_t>(id) != session->last_ping_id) {
        TD_DEBUG_LINE(0, "nexal_got_ping_peer_reply: got an outdated datagram");
    } else {
        // Success: the time-out is cancelled, the ping is forgotten, the session time-out is
        // re-armed, and the callback gets status 0.
        T_event_desched_e(loop_of(session), nexal_ping_peer_timeout, ping);
        forget_ping(session);
        nexal_reschedule_timeout(session);
        int rtt = static_cast<int>(now_ms() - ping->sent_ms);
        ping->callback(session, flag, info, rtt, 0, ping->arg);
        free(ping);
    }
    // The information is destroyed after the callback on every path, so a callback must copy
    // whatever it keeps.
    nexal_info_destroy(info);
}
