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

// The big-endian 32-bit number in the 4 bytes at data.
uint32_t sic__be32_at(const void *data);
// Moves the connection's handler to state and asks for len more bytes; 1,
// or -1 when the request cannot be made.
int sic__ask(FwConn *conn, int state, uint32_t len);
