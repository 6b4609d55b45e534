// The peer's Diffie-Hellman value of a DHE key exchange, kept in the TLS
// session: group and peer public value, never an own private value. It is
// not part of the session's DER encoding, so a session read back from
// bytes has none. DH values are the TLS library's key objects.
#pragma once

#include <openssl/ssl.h>

// A copy of a DH key: group, public value and private value, each when
// present; null for null, a key that is not DH, or no memory.
EVP_PKEY *DH_dup(const EVP_PKEY *dh);
// A new DH key with the group of dh and the given public value; null when
// an argument is null, dh has no group, or no memory.
EVP_PKEY *DH_from_parm_pub(const EVP_PKEY *dh, const BIGNUM *pub);
// 1 when both have a prime and a generator and both are equal, else 0.
int DH_eq_param(const EVP_PKEY *a, const EVP_PKEY *b);
// The peer DH of the connection's current session, borrowed; null without
// connection, session or DHE key exchange.
EVP_PKEY *SSL_get_peer_dh(const SSL *ssl);
