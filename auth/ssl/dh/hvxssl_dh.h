// The Diffie-Hellman groups and keys the TLS contexts use, and the
// temporary RSA key. DH values are the TLS library's key objects, except
// where the TLS library's callback asks for its old DH type.
#pragma once

#include <openssl/ssl.h>

struct fwset;

// A new key holding only the named group's modulus and generator; null
// for an unknown group or no memory.
EVP_PKEY *hvxSSL_GenDHParams(const char *group);
// A new DH key pair from an attribute set: the group named by
// "dhparams_id" (empty or "fw": the library's own group), the private
// and public values from the members "private" and "public". Null when the
// group is unknown, a value is missing or the pair does not fit the group.
EVP_PKEY *hvxSSL_DH_from_set(fwset *set);
// The temporary-DH callback every context carries. It gives the group the
// server offers: the params' static pair when they hold one, else
// "skip512" with the export flag and "skip1024" without. The object stays
// the callback's until its next call. The TLS library takes only the group
// from it and makes the key pair of each handshake from that group: a
// fresh one, or the static pair while a negotiation step of these params
// runs (the long-term DH provider).
DH *hvxSSL_tmp_dh_cb(SSL *ssl, int is_export, int key_length);
// The temporary RSA key: 512 bits, exponent 65537, made once and kept for
// the process (borrowed). Nothing installs it: the TLS library no longer
// asks for one.
EVP_PKEY *hvxSSL_tmp_rsa_cb();
