// The SIC record of one connection: its service name and the first SIC
// error recorded on it, which every handshake step and every method writes
// and the session layer reads after a failed connection.
#pragma once

#include "base/debug/debug.h"
#include "runtime/conn/fwasync.h"
#include "sic/peer/fwpeer.h"

struct SicConnStatus {
    char *service; // own copy, or null
    int error;     // 0 while no error was recorded
    char *message; // own copy, or null
    // The step the connection is in: the handler and its state as the
    // handler's debug lines name them (static texts).
    const char *handler;
    const char *state;
    // The first step failure: "<handler> at <state>: <reason>", own copy,
    // or null. Kept beside the error number and its text, which it does
    // not change, so that a failure says where and why without debug
    // lines.
    char *step_failure;
    // What a time-out says of a peer that sent nothing of the handshake,
    // as the side words it (a static text), or null: the step reason of a
    // connection that timed out before the peer's version came.
    const char *silent_peer;
};

// Longest recorded message, without its NUL.
constexpr int SIC_ERRMSG_MAX = 1023;

// Records the first SIC error of the connection: nothing when it has no
// status or already holds one. The message is "SIC Error for <service>: "
// (or "SIC Error: ") and the formatted text, control bytes other than tabs
// shown as \xNN, cut to 1023 characters; a null format records the number
// alone. Peer-sent texts go in as arguments, never as the format.
void sic_set_errno(FwConn *conn, int code, const char *format, ...) HV_PRINTF(3, 4);
// The recorded number, 0 when none.
int sic_errno(FwConn *conn);
// The recorded message, or null.
const char *sic_errmsg(FwConn *conn);
// The connection's service name, or null.
const char *sic_type(FwConn *conn);

// Notes the step the connection is in now (handler and state, static
// texts); every handshake and method dispatcher calls it on each state it
// runs, so that whatever ends the connection names the step.
void sic_set_step(FwConn *conn, const char *handler, const char *state);
// Records why the current step failed, with the step, when no step failure
// is recorded yet (the first, innermost one wins, as for the error number).
void sic_set_step_reason(FwConn *conn, const char *format, ...) HV_PRINTF(2, 3);
// At the end of a connection: when no step failure is recorded yet and a
// step is known, records how the connection ended (the peer closed it,
// reset it, or it could not be read or written). Called by the end
// handlers before the descriptor is closed, where the socket still tells
// a reset from a close.
void sic_note_conn_end(FwConn *conn);
// The recorded step failure, "<handler> at <state>: <reason>", or null.
const char *sic_errstep(FwConn *conn);
// 0 with the connection's context id, or -1 for a null argument.
int sic_get_fwconn_context_id(FwConn *conn, int *ctx_id);
// A printable name of the peer into buf (cut to size): its SIC name's
// common name with control bytes shown as \xNN; for the local SIC name
// "localhost" when the peer's addresses are loopback ones, else the name
// as sent; an empty text when there is no name or no common name.
void sic_get_peer_name(FwPeer *peer, char *buf, int size);
