// Attaching a SicConnStatus to a connection. The run-time keeps a pointer to
// the record in the connection but never looks into it.
#pragma once

#include <string>

#include "runtime/conn/fwasync.h"
#include "sic/conn/sic_conn_status.h"

// Gives the connection a new status with a copy of the service name (null
// allowed); 0, or -1 when it has one already or memory runs out.
int sic__conn_status_attach(FwConn *conn, const char *service);
// The connection's status, or null.
SicConnStatus *sic__conn_status(FwConn *conn);
// Frees the connection's status and detaches it.
void sic__conn_status_release(FwConn *conn);

// The text with its control bytes, other than tabs, shown as \xNN: texts a
// peer chooses go into messages and log lines.
std::string sic__printable(const char *text);

// Moves the connection's handler to state and asks for len more bytes; 1,
// or -1 when the request cannot be made.
int sic__ask(FwConn *conn, int state, uint32_t len);

// For a step that sent and ran its next state, which sends too, at once
// instead of on the write's completion: the bytes of both then leave in one
// write (two small writes would have the second wait under Nagle for the
// peer's ACK of the first, a delayed one when the peer has nothing to say
// yet). rc is what the next state returned. When it failed with bytes of
// the step still queued, the connection ends on the write's completion
// instead, so that the peer still gets what was sent before the failure.
// When the next state asked for input with bytes still queued, the request
// waits for the write's completion, which then goes to no state.
int sic__sent_more(FwConn *conn, int rc);

// The monotonic clock in ms, for handshake deadlines.
double sic__now_ms();
// Ends the connection with the time-out's SIC error once the monotonic
// clock reaches at_ms, unless cancelled first. The expiry runs on the
// connection's loop: a connection that moves to another loop cancels it
// and arms it again there.
void sic__deadline_arm(FwConn *conn, double at_ms);
void sic__deadline_cancel(FwConn *conn);

// Records the time-out's SIC error and, as the step's reason, whether the
// peer sent nothing of the handshake (the side's silent_peer text) or
// stopped in the middle of it.
void sic__note_timeout(FwConn *conn);
// The inactivity time-out of either handshake side: the connection ends
// with the time-out's SIC error.
int sic__timeout_handler(FwConn *conn, void *data, int len);
// The end of a handshake connection on either side (who names the side's
// handler in the debug line): its deadline and peer go; when tell, the
// handshake failed before the application had the connection, so it gets
// an error (the authentication one when none was set) and handler, if any,
// is called once with the connection.
void sic__handshake_end(FwConn *conn, const char *who, bool tell, FwConnHandler handler, void *opaque);
