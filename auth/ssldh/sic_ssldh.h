// The "ssl" and "sslclear" methods: two peers that share a password in
// their keys file run TLS with anonymous DH, each side with its long-term
// DH pair from that file. On a first contact each proves the password with
// a keyed hash over the TLS master secret and its DH value and learns the
// other's DH value; later contacts recognise the peer by that value or by
// a resumed TLS session. "sslclear" runs "ssl" and then stops TLS.
#pragma once

#include <string>

#include "runtime/conn/fwasync.h"
#include "sic/putkey/sic_setfile.h"

struct _hvxSSL;

// Session time-out in seconds when none is given.
constexpr long SIC_SSLDH_DEFAULT_TIMEOUT = 18000;

// The definitions of the two methods, shared by both sides.
struct sicSSLdh {
    SicSetFile *keys;     // owned; passwords, learnt DH values and the own key
    SicSetFile *sessions; // owned, or null; the last TLS session per peer
    long timeout;         // seconds a stored session lives
};

// Definitions for the keys file (its own-record creator makes a DH key on
// "skip1024") and the sessions file (null: sessions are not kept), the
// keys file's change callback and user data; a time-out of 0 gives 18000.
// Null for a null keys path or no memory.
sicSSLdh *sicSSLdh_Init(const char *keys_path, const char *sessions_path, sicSetFile_changed_fn changed,
                        long timeout, void *user);
void sicSSLdh_Free(sicSSLdh *defs);
// Both files are read again on their next use.
void SICSSLdh_reload(sicSSLdh *defs);
// Stores the password as the peer's whole record: the next contact with it
// is a first contact. 0 or -1, with the reason in why (when given) as
// sic_write_kobj gives it.
int sicSSLdh_putkey(sicSSLdh *defs, const char *peer, const char *password, std::string *why = nullptr);
// The keys file's user data.
void *sicSSLdh_get_my_opaque(sicSSLdh *defs);

// Whether the TLS connection is with the peer as known: 1 when its
// resumed session is the peer's stored one, or when the peer's DH value
// in this handshake is the stored one on the own key's group (the session
// is then stored); 0 when not, -1 on an error.
int fwauthssl_known_connection(sicSSLdh *defs, const char *peer, _hvxSSL *tls);

// Handlers: entered in state 0 with the definitions as opaque.
int auth_SSLdh_srv_handler(FwConn *conn, void *data, int len);
int auth_SSLdh_clnt_handler(FwConn *conn, void *data, int len);
int auth_SSLdhclear_srv_handler(FwConn *conn, void *data, int len);
int auth_SSLdhclear_clnt_handler(FwConn *conn, void *data, int len);
