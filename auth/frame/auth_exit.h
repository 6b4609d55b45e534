// What every authentication method shares around its own steps: the start
// with newer peers, the exit that tells the peer of a failure, and the
// close callback that turns a TLS failure into the method's error.
//
// A method handler runs on the connection in its own handler level: the
// secure channel pushes it with state 0 and its definitions as opaque;
// each step sets the next state before it sends or asks for input. It
// returns 1 to go on, 0 or -1 to close the connection (a method error
// recorded before), and leaves through auth_return_to_channel on success.
#pragma once

#include <cstdint>

#include "runtime/conn/fwasync.h"

// Peers from this version on take part in the address exchange of the
// "ssl" and "fwn1" methods; the sslca methods refuse older ones.
constexpr uint32_t AUTH_NAMES_PEER_VERSION = 0x50000000;

// State 0 of the "ssl" and "fwn1" handlers: for a peer of the newer
// versions the address exchange runs first and comes back to the handler
// in state 1; true then, with its result in *rc. False for an older peer,
// whose first step runs at once.
bool auth_exchange_names_first(FwConn *conn, int *rc);
// The sslca handlers' check of the peer's version: true for a newer peer;
// for an older one false after recording error 320.
bool auth_require_names_peer(FwConn *conn);

// Records the method error code on the connection with the code's own
// text; gives rc, so a step can end with it.
int auth_fail(FwConn *conn, int code, int rc);

// The failure exit of a method that must tell the peer: writes an error
// line naming the peer, makes fwd_error the current handler in state 0
// without input, and sends the integer 0; 1, or -1 when it cannot be sent.
// The connection closes once the integer went out.
int fwd_auth_notok(FwConn *conn);
// Closes the connection once the failure integer has been sent: 0.
int fwd_error(FwConn *conn, void *data, int len);

// The success exit of a method: returns from the method's handler level
// and calls the secure channel's handler at once, whose result it gives.
// With no level or no handler to return to it writes a line naming who,
// records error 300 (with text, else the code's own text) and gives
// fail_rc.
int auth_return_to_channel(FwConn *conn, const char *who, const char *text = nullptr, int fail_rc = -1);

// The close callback of the methods: notes how the connection ended for
// the step it was in (sic_note_conn_end), and a connection that ends with
// a transport error text records error 301 with that text.
void sic_auth_end_handler(FwConn *conn);
