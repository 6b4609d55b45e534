// What the shared-secret methods ("fwn1", "ssl" and its clear form) say of
// a refusal that the administrator's put-key tool mends: a keys file with
// no password for the peer, or two ends that hold different ones.
#pragma once

#include "runtime/conn/fwasync.h"

struct SicSetFile;

// What mends two ends whose secrets differ: the administrator's tool gives
// both one password again, and the next connection starts over under it.
#define AUTH_PUT_SAME "nexal_putkey must put the same password on both ends"

// Records, as the reason of the current step, that the keys file has no
// record for any of the peer's IPv4 addresses: the file, the addresses
// looked up, and the put-key tool's command for the first of them, with
// the tool's --method for the method of that name.
void auth_say_peer_not_in_files(FwConn *conn, const SicSetFile *keys, const char *method);
