// Holding back a method's answer on the server side. In a method whose two
// ends send their proofs to each other at the same time, the server answers
// the client's message and then reads the client's own proof; what it sends
// after checking that proof (its next message, the result or its failure)
// would be a second small write behind an unacknowledged one, which waits
// for the client's delayed acknowledgement. The held answer leaves with
// that next send in one write instead.
#pragma once

#include "runtime/conn/fwasync.h"

// How long an answer is held at most, in ms: a client that waits for the
// answer before it sends its own proof gets it then.
constexpr int SIC_SERVER_HOLD_MS = 10;

// Holds what the connection has queued until its next send, or at most
// SIC_SERVER_HOLD_MS, on a connection of the SIC server (elsewhere it does
// nothing). Only a server-side method step whose client sends its
// proof without waiting for this answer calls it; nothing is drained while
// the answer is held, so the step asks for the client's proof at once.
void sic_server_hold_answer(FwConn *conn);
