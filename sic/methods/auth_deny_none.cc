// The "deny" and "none" methods: refuse the peer, or accept it without an
// exchange.
#include "base/debug/debug_gate.h"
#include "sic/methods/internal/sic_method_states.h"
#include "sic/methods/sic_methods.h"

#define METHOD_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// States of the deny server.
enum : int { DENY_SEND_VERDICT = 0, DENY_CLOSE = 1 };
// The one state of the deny client and of either side of none.
enum : int { METHOD_ENTERED = 0 };

// Neither method has a record, and no state reads: each is entered by the
// handshake's call or by the completion of its own write, and takes the
// call as it comes. Neither names its steps: a connection the method ends
// keeps the handshake's.
using PlainRow = SicMethodStateRow<void>;

// The failure verdict where the client awaits the result; the connection
// closes once it went out.
static int deny_send_verdict(FwConn *conn, void *, const SicInput &, int next)
{
    conn->value = next;
    return fwasync_conn_send_int(conn, 0) < 0 ? -1 : 1;
}

static int deny_close(FwConn *conn, void *, const SicInput &, int)
{
    METHOD_DEBUG("auth_deny_srv_handler: %d: closing connection", conn->fd);
    return 0;
}

static int deny_end(FwConn *, void *, const SicInput &, int)
{
    METHOD_DEBUG("auth_deny_clnt_handler: end conn");
    return 0;
}

// Both sides of "none" return to the handshake at once.
static int none_return(FwConn *conn, void *, const SicInput &, int)
{
    return fwasync_handler_return(conn) < 0 ? -1 : 1;
}

static int plain_unknown(FwConn *conn, const char *who, int state)
{
    METHOD_DEBUG("%s: %d: unknown state %d", who, conn->fd, state);
    return 0;
}

static const PlainRow deny_srv_states[] = {
    {DENY_SEND_VERDICT, "verdict", SicInputKind::ignored, 0, deny_send_verdict, {DENY_CLOSE, nullptr}},
    {DENY_CLOSE, "verdict sent", SicInputKind::ignored, 0, deny_close, {-1, nullptr}},
};
static const PlainRow deny_clnt_states[] = {
    {METHOD_ENTERED, "entered", SicInputKind::ignored, 0, deny_end, {-1, nullptr}},
};
static const PlainRow none_states[] = {
    {METHOD_ENTERED, "entered", SicInputKind::ignored, 0, none_return, {-1, nullptr}},
};

static const SicMethodSide<void> deny_srv_side = {"auth_deny_srv_handler", deny_srv_states, plain_unknown};
static const SicMethodSide<void> deny_clnt_side = {"auth_deny_clnt_handler", deny_clnt_states, plain_unknown};
static const SicMethodSide<void> none_srv_side = {"auth_none_srv_handler", none_states, plain_unknown};
static const SicMethodSide<void> none_clnt_side = {"auth_none_clnt_handler", none_states, plain_unknown};

int auth_deny_srv_handler(FwConn *conn, void *data, int len)
{
    return sic__method_run(deny_srv_side, conn, nullptr, data, len);
}

int auth_deny_clnt_handler(FwConn *conn, void *data, int len)
{
    return sic__method_run(deny_clnt_side, conn, nullptr, data, len);
}

int auth_none_srv_handler(FwConn *conn, void *data, int len)
{
    return sic__method_run(none_srv_side, conn, nullptr, data, len);
}

int auth_none_clnt_handler(FwConn *conn, void *data, int len)
{
    return sic__method_run(none_clnt_side, conn, nullptr, data, len);
}
