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
// 0 with the connection's context id, or -1 for a null argument.
int sic_get_fwconn_context_id(FwConn *conn, int *ctx_id);
// A printable name of the peer into buf (cut to size): its SIC name's
// common name with control bytes shown as \xNN; for the local SIC name
// "localhost" when the peer's addresses are loopback ones, else the name
// as sent; an empty text when there is no name or no common name.
void sic_get_peer_name(FwPeer *peer, char *buf, int size);
