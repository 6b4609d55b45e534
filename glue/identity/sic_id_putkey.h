// An administrator's one-time password for a peer of the shared-secret
// methods, stored in the keys file of the library directory that the
// method reads: "fwn1" in its keys file, "ssl" (and "sslclear", which
// shares its keys) in theirs.
#pragma once

#include <string>

struct _NexalEnv;

// Stores password as the peer's record of the method's keys file in env's
// library directory: the next contact with that peer exchanges keys under
// it. 0, or -1 (line written) for an unknown method, an empty peer or
// password, or a keys file that cannot be opened or written, with why
// (when given) naming the file and the reason, the system's where there is
// one.
int nexal_sic_putkey(_NexalEnv *env, const char *method, const char *peer, const char *password,
                     std::string *why = nullptr);
