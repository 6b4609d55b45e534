// The clear variant of a TLS-based method around the full method's handler.
#include "auth/frame/auth_clear.h"

#include "auth/frame/auth_exit.h"
#include "base/debug/debug_gate.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/methods/sicauth_errors.h"

#define FRAME_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// State 0: the full method runs at once in its own level, on the same
// definitions.
static int clear_start(FwConn *conn, const AuthClearSide &side)
{
    void *defs = conn->opaque;
    if (fwasync_handler_call(conn, side.full, side.return_state) < 0) {
        FRAME_DEBUG("%s: %d: failed to push the method's handler", side.name, conn->fd);
        return auth_fail(conn, SICAUTH_ERR_INTERNAL, -1);
    }
    // The wrapper's level keeps the definitions and their release; the
    // full method only borrows them.
    fwasync_set_opaque(conn, defs, nullptr);
    int rc = side.full(conn, nullptr, 0);
    // A method that returned at once leaves the wrapper to go on.
    if (rc == 1 && conn->handler == side.self && conn->value == side.return_state)
        return auth_clear_run(conn, side);
    return rc;
}

// The return state: TLS ends, and the secure channel goes on in clear.
static int clear_finish(FwConn *conn, const AuthClearSide &side)
{
    FRAME_DEBUG("%s: stopping SSL", side.name);
    if (side.stop(conn) < 0) {
        if (side.stop_must_succeed) {
            FRAME_DEBUG("%s: failed to close SSL", side.name);
            return auth_fail(conn, SICAUTH_ERR_SSL, 0);
        }
        // The client's result comes from the server, which tells a failure.
        FRAME_DEBUG("%s: %d: stopping SSL failed, going on", side.name, conn->fd);
    }
    return auth_return_to_channel(conn, side.name);
}

int auth_clear_run(FwConn *conn, const AuthClearSide &side)
{
    if (conn->value == 0)
        return clear_start(conn, side);
    if (conn->value == side.return_state)
        return clear_finish(conn, side);
    FRAME_DEBUG("%s: %d: unknown state %d", side.name, conn->fd, conn->value);
    sic_set_errno(conn, SICAUTH_ERR_INTERNAL, "%s: unknown state %d", side.name, conn->value);
    return 0;
}
