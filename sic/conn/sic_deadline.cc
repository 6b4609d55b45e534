// The deadline of a handshake. The connection's inactivity time-out starts
// again with every byte, so a peer that sends one byte now and then would
// hold a handshake open for ever; the deadline bounds the whole of it.
#include <ctime>

#include "base/debug/debug_gate.h"
#include "sic/conn/internal/sic_conn_internal.h"

double sic__now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

static void deadline_passed(void *opaque)
{
    auto *conn = static_cast<FwConn *>(opaque);
    if (conn->closing)
        return;
    TD_DEBUG_LINE(0, "sic_handshake_deadline: handshake on conn %d did not end in time", conn->fd);
    sic__note_timeout(conn);
    fwasync_end_conn(conn);
}

void sic__deadline_arm(FwConn *conn, double at_ms)
{
    const double left = at_ms - sic__now_ms();
    T_event_resched_e(conn->env, left > 0 ? int(left) : 0, deadline_passed, conn);
}

void sic__deadline_cancel(FwConn *conn)
{
    T_event_desched_e(conn->env, deadline_passed, conn);
}
