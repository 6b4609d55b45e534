// Keyed hashes over a connection's TLS master secret, which the "ssl"
// method uses to bind a DH value to a shared key text, and the fingerprint
// of the peer's certificate.
#pragma once

#include "auth/ssl/ctx/hvxssl_tls_version.h"

struct FwConn;
struct _hvxSSL;

enum : int { HVXSSL_PEERCERT_HASH_LEN = 20 };

// HMAC-SHA1 keyed with the key text (without its NUL) over the session's
// master secret followed by the bytes, into out (at least 20 bytes). 0, or
// -1 for a missing or empty argument, a short out, no master secret, or a
// failed hash.
int hvxssl_computehmac(const char *key, const _hvxSSL *conn, const unsigned char *bytes, int length,
                       unsigned char *out, int out_size);
// The same over the 7 bytes "server" and its NUL, or "client" and its NUL.
int hvxssl_compute_server_hmac(const char *key, const _hvxSSL *conn, unsigned char *out, int out_size);
int hvxssl_compute_client_hmac(const char *key, const _hvxSSL *conn, unsigned char *out, int out_size);
// The same over the peer's DH public value; -1 also without one.
int hvxssl_testpeerhmac(const char *key, const _hvxSSL *conn, unsigned char *out, int out_size);

// SHA-1 of the DER of the first certificate of the session's peer chain
// into out (20 bytes): the hash's result, or -1.
int hvxSSL_peercert_hash(const _hvxSSL *conn, unsigned char *out);
// The same for the connection bound to conn.
int hvxSSL_fwasync_peercert_hash(FwConn *conn, unsigned char *out);
int hvxSSL_peercert_hash_len();
