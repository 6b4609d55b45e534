// Pinging a peer entity over a connection of its own (type 11, answered with
// type 12 carrying the peer's entity type id), and answering such pings.
#include <cstdlib>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "runtime/loop/events.h"
#include "session/codec/dg.h"
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "session/session/nexal_session.h"
#include "session/timer/internal/nexal_timer_internal.h"
#include "session/timer/nexal_timer.h"

namespace {

// One ping of an entity.
struct PingEntity {
    NexalPingEntityCallback callback;
    _NexalComm *comm;
    void *arg;
    int status; // -1 until something happened
    fwd_env *loop;
};

} // namespace

// "ddccds": entity type id, 1, 1, 1, 1, "version-1.0".
static const int ping_entity_body_size = 4 + 4 + 1 + 1 + 4 + 4 + 12;

static int build_ping(_NexalDatagram *dg, char *body, int type, int entity_type_id)
{
    dg_init(dg, nullptr, type, body, ping_entity_body_size);
    return dg_printf(dg, "ddccds", entity_type_id, 1, 1, 1, 1, "version-1.0");
}

static void ping_entity_timeout(void *arg);

// Delivers an outcome decided before the connection was in use.
static void ping_entity_deliver(void *arg)
{
    auto *ping = static_cast<PingEntity *>(arg);
    ping->callback(ping->status, ping->arg);
    free(ping);
}

// The close hook of the ping's connection: the outcome is final.
static void ping_entity_completion(_NexalComm *comm, void *arg)
{
    auto *ping = static_cast<PingEntity *>(arg);
    if ((comm->state & NEXAL_COMM_CONNECTED) && ping->status == -1)
        ping->status = -4;
    T_event_desched_e(ping->loop, ping_entity_timeout, ping);
    ping->callback(ping->status, ping->arg);
    free(ping);
}

static void ping_entity_timeout(void *arg)
{
    auto *ping = static_cast<PingEntity *>(arg);
    ping->status = -5;
    nexal_destroy_comm(ping->comm);
}

int nexal_ping_entity(_NexalEntity *entity, _NexalEntity *peer, NexalPingEntityCallback callback, void *arg,
                      int timeout_ms)
{
    if (!entity || !peer || !callback) {
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    // A key of its own gives the ping a connection of its own.
    uint32_t key = nexal_get_new_id(entity->env);
    auto *ping = static_cast<PingEntity *>(calloc(1, sizeof(PingEntity)));
    if (!ping) {
        TD_DEBUG_LINE(0, "Unable to malloc ping_opq");
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return -1;
    }
    *ping = PingEntity{callback, nullptr, arg, -1, entity->env->t_env};
    _NexalComm *comm = nexal_get_comm(entity, peer, NEXAL_COMM_ANY, 0, nullptr, key);
    if (!comm) {
        ping->status = -2;
        T_event_sched_e(ping->loop, 0, ping_entity_deliver, ping);
        TD_DEBUG_LINE(0, "PING:Unable to create comm");
        return 0;
    }
    char body[ping_entity_body_size];
    _NexalDatagram dg;
    if (build_ping(&dg, body, DGTYPE_PING_ENTITY_REQUEST, entity->type->type_id) != 0 ||
        nexal_comm_send_datagram(comm, &dg, NEXAL_PRIORITY_HIGH) != 0) {
        ping->status = -3;
        TD_DEBUG_LINE(0, "PING:Unable to send datagram");
        nexal_destroy_comm(comm);
        T_event_sched_e(ping->loop, 0, ping_entity_deliver, ping);
        return 0;
    }
    ping->comm = comm;
    comm->close_hook = ping_entity_completion;
    comm->close_arg = ping;
    T_event_sched_e(ping->loop, timeout_ms, ping_entity_timeout, ping);
    return 0;
}

void nexal__got_ping_entity_request(_NexalComm *comm, _NexalDatagram *)
{
    char body[ping_entity_body_size];
    _NexalDatagram reply;
    if (build_ping(&reply, body, DGTYPE_PING_ENTITY_REPLY, comm->entity->type->type_id) != 0 ||
        nexal_comm_send_datagram(comm, &reply, NEXAL_PRIORITY_HIGH) != 0) {
        TD_DEBUG_LINE(0, "PING_ENTITY_REQUEST:Unable to send REPLY datagram");
        nexal__schedule_destroy_comm(comm, 0);
    }
}

void nexal__got_ping_entity_reply(_NexalComm *comm, _NexalDatagram *dg)
{
    // Only the connection of a ping waits for an answer; any other ignores it.
    if (comm->close_hook != ping_entity_completion)
        return;
    auto *ping = static_cast<PingEntity *>(comm->close_arg);
    int32_t peer_type = 0;
    if (dg_scanf(dg, "d", &peer_type) != 0 || peer_type < 0 || ping->status != -1)
        return;
    ping->status = peer_type;
    nexal__schedule_destroy_comm(comm, 0);
}
