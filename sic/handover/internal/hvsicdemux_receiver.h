// The receiving side of a hand-over, in the two halves that do not depend
// on how the server sets up a handed-over connection: taking the descriptor
// and record off the socket, and replaying the record into the handshake.
#pragma once

#include "runtime/conn/fwasync.h"
#include "sic/handover/sic_handover.h"

// Receives one hand-over from the socket: the TCP descriptor and the record
// it came with. 0, or -1 with nothing left open or allocated.
int hvsicdemux__receive_record(int sock, int *fd, SicHvsicdemuxMsg **msg);

// Runs the connection's handshake handler once per tuple, in order, each
// with the tuple's data. A tuple must be for the state the connection is in;
// at the wanted-server-name state a local SIC name with a context number is
// cut back to the plain one first. The last call's result, or -1 when a
// tuple does not fit, the handler fails or it ends the connection with
// tuples left.
int hvsicdemux__replay(FwConn *conn, SicHvsicdemuxMsg *msg, FwConnHandler handler);
