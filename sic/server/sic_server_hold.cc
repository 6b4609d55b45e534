// A method's answer held back until the server's next send, with a time
// limit for a client that waits for it.
#include "sic/server/sic_server_hold.h"

#include "base/debug/debug_gate.h"
#include "runtime/loop/events.h"
#include "sic/server/internal/sic_server_internal.h"

#define SERVER_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

static int hold_ms = SIC_SERVER_HOLD_MS;

void sic__server_set_hold_ms(int ms)
{
    hold_ms = ms > 0 ? ms : SIC_SERVER_HOLD_MS;
}

// Nothing followed within the limit: the answer goes alone. A send made it
// go already when the write side is no longer suspended.
static void hold_expired(void *opaque)
{
    auto *conn = static_cast<FwConn *>(opaque);
    if (conn->closing || conn->write_state != FWASYNC_SIDE_SUSPENDED)
        return;
    SERVER_DEBUG("sic_server_hold_answer: %d: nothing followed the answer within %d ms, it goes alone",
                 conn->fd, hold_ms);
    fwasync_release_writes(conn);
}

// Whether the server's end handler, which cancels the time limit, runs when
// the connection ends: as the current one or as a level's below the method.
static bool server_ends(const FwConn *conn)
{
    if (conn->end_cb == sic_server_end_handler)
        return true;
    for (const FwConnLevel *level = conn->stack; level; level = level->next)
        if (level->end_cb == sic_server_end_handler)
            return true;
    return false;
}

void sic_server_hold_answer(FwConn *conn)
{
    // The time limit refers to the connection: only a connection whose end
    // the server handles is held.
    if (!conn || conn->out_len == 0 || !server_ends(conn))
        return;
    // Any send makes the write side active again, so the answer leaves with
    // the next message whatever step sends it.
    fwasync_conn_suspend_write(conn);
    T_event_resched_e(conn->env, hold_ms, hold_expired, conn);
}

void sic__server_hold_cancel(FwConn *conn)
{
    // An answer still held leaves now: before the close of an ending
    // connection, or ahead of what the application sends.
    if (T_event_desched_e(conn->env, hold_expired, conn))
        fwasync_release_writes(conn);
}
