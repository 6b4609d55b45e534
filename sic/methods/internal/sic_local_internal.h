// What the local method's sources share.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "runtime/conn/fwasync.h"
#include "sic/methods/sic_methods.h"

// The exchange file of a connection: the directory, the server's and then
// the client's port (host order, decimal, no separator) and ".local".
std::string sic__local_file_name(const sicLocal *defs, uint16_t server_port, uint16_t client_port);
// HMAC-SHA-1 of the secret under the label into out; 0 or -1.
int sic__local_proof(const char *label, const unsigned char *secret, unsigned char *out);
// Records a method error with its text, and why the current step failed
// (see sic_set_step_reason); 0 (the handler's result).
int sic__local_fail(FwConn *conn, int code, int text_code, const std::string &reason);
// The failure of a side (who names its handler) called without its
// definitions or its record; 0.
int sic__local_no_defs(FwConn *conn, const char *who);
// The failure of a side in a state its table lacks; 0.
int sic__local_unknown(FwConn *conn, const char *who, int state);

// The clock of the purge; tests set another and give back null.
typedef time_t (*SicLocalClock)();
void sic__local_set_clock(SicLocalClock clock);
time_t sic__local_now();
