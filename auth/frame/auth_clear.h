// The clear variant of a TLS-based method: a wrapper handler runs the full
// method in a handler level of its own and, once that returned with
// success, ends TLS on the connection so that the secure channel's result
// and everything after it travel in clear.
#pragma once

#include "auth/ssl/conn/hvxssl_conn.h"
#include "runtime/conn/fwasync.h"

// The wrapper returns from the full method in this state on each side.
constexpr int AUTH_CLEAR_CLIENT_RETURN = 100;
constexpr int AUTH_CLEAR_SERVER_RETURN = 1;

// One side of a clear method.
struct AuthClearSide {
    const char *name;       // the wrapper's name in its lines
    FwConnHandler self;     // the wrapper handler, which calls auth_clear_run
    FwConnHandler full;     // the full method's handler of this side
    int return_state;       // AUTH_CLEAR_CLIENT_RETURN or AUTH_CLEAR_SERVER_RETURN
    bool stop_must_succeed; // the server refuses to go on when TLS did not stop
    // Ends TLS and lets the connection go on: 0, else negative.
    int (*stop)(FwConn *conn) = hvxSSL_fwasync_stop;
};

// The wrapper's step for the connection's state: in state 0 it runs the
// full handler with the wrapper's definitions as its opaque; in the return
// state it stops TLS and returns to the secure channel, whose handler it
// calls at once. The handler's result: 1 go on, 0 or -1 with a method
// error recorded.
int auth_clear_run(FwConn *conn, const AuthClearSide &side);
