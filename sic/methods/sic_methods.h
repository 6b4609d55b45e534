// The methods that need no keys or certificates: "deny" refuses the peer,
// "none" accepts it, and "local" (also registered as "hv_local" with a key
// text) proves that both ends share a directory of this host: the server
// writes 20 random bytes into a file there, and each side proves it read
// them with an HMAC-SHA-1 under its own label.
//
// Handlers follow the method protocol of the handshakes: entered in state
// 0 with the method's definitions as the connection's opaque, they return
// to the handshake on success, or return 0 or -1 with a method error
// recorded.
#pragma once

#include <string>

#include "base/util/secret_bytes.h"
#include "runtime/conn/fwasync.h"

int auth_deny_srv_handler(FwConn *conn, void *data, int len);
int auth_deny_clnt_handler(FwConn *conn, void *data, int len);
int auth_none_srv_handler(FwConn *conn, void *data, int len);
int auth_none_clnt_handler(FwConn *conn, void *data, int len);
int auth_local_srv_handler(FwConn *conn, void *data, int len);
int auth_local_clnt_handler(FwConn *conn, void *data, int len);

// 1 when the name (whole) is one of the certificate methods over the
// identity's own certificate (the sslca family of sic_method_table.h);
// else 0.
int is_sslca_auth(const char *name);
// 1 for one of their server-only-certificate forms (the asym_sslca
// family); else 0.
int is_asym_sslca_auth(const char *name);

// The definitions of one registration of the local method, shared by its
// server and client side.
struct sicLocal {
    char *dir;          // the shared directory, as given
    char *server_label; // HMAC key of the server's proof
    char *client_label; // HMAC key of the client's proof
};

// Bytes of the server's random value and of each proof.
constexpr int SIC_LOCAL_SECRET_LEN = 20;
// Exchange files older than this many seconds are purged.
constexpr long SIC_LOCAL_MAX_AGE = 600;

// Definitions for a directory (beginning with "/", "./" or "../", owned by
// this user or root, and not writable by all unless sticky), with the key
// text appended to both labels when given. Stale exchange files in the
// directory are purged first. Null on failure.
sicLocal *sicLocalInitK(const char *dir, const char *key);
// 0 when sicLocalInitK would take the directory, else -1 with the rule it
// breaks in why (errno's text when it cannot be opened).
int sicLocalCheckDir(const char *dir, std::string *why);
sicLocal *sicLocalInit(const char *dir);
void sicLocalFree(sicLocal *defs);
// The key text of "hv_local": the machine's setting, or the default.
const char *sicLocalHvKey();

// The server's record of one exchange, its opaque while the method runs.
struct sicLocalConn {
    char *file = nullptr;                    // own copy of the exchange file's path
    int fd = -1;                             // the exchange file while open, else -1
    sicLocal *defs = nullptr;                // borrowed
    hvSecret expected{SIC_LOCAL_SECRET_LEN}; // the client's proof, wiped with the record
};

// A record for the file (copied) without open file or proof; null when
// memory runs out.
sicLocalConn *sicStructInit(const char *file, sicLocal *defs);
// Frees the record; an exchange file it still holds open is closed and
// removed.
void sicStructFree(void *record);
