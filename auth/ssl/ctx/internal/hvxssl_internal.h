// What the SSL layer's sources share: the layer's library context, the
// session data index of the peer DH value, the cipher tables and the texts
// of the result codes.
#pragma once

#include <openssl/ssl.h>

#include "base/debug/debug_gate.h"
#include "crypto/util/ossl_owner.h"

#define SSL_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// The library context and property query every context of the layer is
// made in; null before hvxSSL_init succeeded. Providers the layer needs
// beyond the default one are loaded into it.
OSSL_LIB_CTX *hvxssl__libctx();
const char *hvxssl__propq();
// The TLS session data index that holds the peer DH value; -1 before
// hvxSSL_init.
int hvxssl__peer_dh_index();
// The TLS session data indexes of the peer chain (an owned fwCerts) and of
// its root CA (a reference) of server sessions; -1 before the set-up.
int hvxssl__session_chain_index();
int hvxssl__session_root_ca_index();

// The cipher tables, by table and row: the certificate list and the
// anonymous-DH list.
enum : int { HVXSSL_TABLE_FIPS = 0, HVXSSL_TABLE_B = 1, HVXSSL_TABLE_C = 2, HVXSSL_TABLE_DEFAULT = 3 };
struct hvxssl__cipher_row {
    const char *cert;
    const char *adh;
};
const hvxssl__cipher_row *hvxssl__cipher_table(int table);
// The table the prefs choose: FIPS mode first, then 0x40, then 0x01.
int hvxssl__choose_table(int prefs);

// The text of a result code; for -3 the reason part of last_error (the
// connection's last TLS library error, 0 without one) chooses it.
const char *hvxssl__error_string(int code, unsigned long last_error);

// The named number of a key (OSSL_PKEY_PARAM_*); null without key or
// number.
OsslPtr<BIGNUM> hvxssl__key_number(const EVP_PKEY *key, const char *name);
// Keeps dh (taken over) as the peer DH of the TLS session, freeing one
// held before; 0, or -1 (dh is then freed).
int hvxssl__session_set_peer_dh(SSL_SESSION *session, EVP_PKEY *dh);
// A new DH key of the prime p and generator g with the public and private
// values given (either may be null: the group alone, or a public key);
// null on failure.
EVP_PKEY *hvxssl__dh_key(const BIGNUM *p, const BIGNUM *g, const BIGNUM *pub, const BIGNUM *priv);
// The client's value of a DHE ClientKeyExchange message of len bytes: a
// handshake header of 4 bytes, then a 2-byte length and the big-endian
// value, which fills the message exactly. Null when the lengths disagree or
// the value is empty.
BIGNUM *hvxssl__dhe_client_value(const unsigned char *msg, size_t len);
// The message callback every context of the layer carries: it keeps the
// peer's DH value of a DHE key exchange in the TLS session.
void hvxssl__peer_dh_msg_cb(int write_p, int version, int content_type, const void *buf, size_t len, SSL *ssl,
                            void *arg);
// The peer's DH public value of the connection's session: its length in
// bytes, written big-endian into out when out is given; 0 without one, -12
// without a TLS object.
int hvxssl__peer_dh_public(const SSL *ssl, unsigned char *out);

// Installs the temporary-DH callback on a new context.
void hvxssl__install_tmp_dh(SSL_CTX *ctx);

class fwPubKey;
class fwCertifiedKey;
// A new TLS library key for an own RSA key object: the key's own private
// key when it hands it out, else one whose private operations run through
// the key object; null for a key that is not RSA or on failure.
EVP_PKEY *hvxssl__own_pkey(fwPubKey *key);
// Sets the key's own certificate and then its key on the TLS object (or,
// when ssl is null, on the context), in the form params keep of them; 0,
// -22 without a key, -21 without a certificate, -25 when the TLS library
// refuses either. Texts under who.
struct _hvxSSLparams;
int hvxssl__use_key_and_cert(_hvxSSLparams *params, SSL_CTX *ctx, SSL *ssl, fwCertifiedKey *key,
                             const char *who);
