// The "deny" and "none" methods: refuse the peer, or accept it without an
// exchange.
#include "base/debug/debug_gate.h"
#include "sic/methods/sic_methods.h"

#define METHOD_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// States of the deny server.
enum : int { DENY_SEND_VERDICT = 0, DENY_CLOSE = 1 };

int auth_deny_srv_handler(FwConn *conn, void *, int)
{
    switch (conn->value) {
    case DENY_SEND_VERDICT:
        // The failure verdict where the client awaits the result; the
        // connection closes once it went out.
        conn->value = DENY_CLOSE;
        return fwasync_conn_send_int(conn, 0) < 0 ? -1 : 1;
    case DENY_CLOSE:
        METHOD_DEBUG("auth_deny_srv_handler: %d: closing connection", conn->fd);
        return 0;
    default:
        METHOD_DEBUG("auth_deny_srv_handler: %d: unknown state %d", conn->fd, conn->value);
        return 0;
    }
}

int auth_deny_clnt_handler(FwConn *conn, void *, int)
{
    if (conn->value == 0)
        METHOD_DEBUG("auth_deny_clnt_handler: end conn");
    else
        METHOD_DEBUG("auth_deny_clnt_handler: %d: unknown state %d", conn->fd, conn->value);
    return 0;
}

// Both sides of "none" return to the handshake at once.
static int auth_none(FwConn *conn, const char *who)
{
    if (conn->value != 0) {
        METHOD_DEBUG("%s: %d: unknown state %d", who, conn->fd, conn->value);
        return 0;
    }
    return fwasync_handler_return(conn) < 0 ? -1 : 1;
}

int auth_none_srv_handler(FwConn *conn, void *, int)
{
    return auth_none(conn, "auth_none_srv_handler");
}

int auth_none_clnt_handler(FwConn *conn, void *, int)
{
    return auth_none(conn, "auth_none_clnt_handler");
}
