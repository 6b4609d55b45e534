// The own certified keys of a params object in the TLS library's form,
// converted when the params take their key holder (or on first use) and
// kept with the params: converting a key means writing and reading its
// private part, and a certificate its DER, for every connection otherwise.
#pragma once

#include <openssl/ssl.h>

struct _hvxSSLparams;
struct hvxssl__OwnForms;
class fwCertifiedKey;

// An empty store; null when out of memory. Freed with hvxssl__own_forms_free.
hvxssl__OwnForms *hvxssl__own_forms_new();
void hvxssl__own_forms_free(hvxssl__OwnForms *store);
// Forgets every converted key, as when the params take another key holder.
void hvxssl__own_forms_clear(hvxssl__OwnForms *store);
// Does now what the first handshake of the params would: converts each
// own key of their key holder and its certificate, and makes one private
// operation with each RSA key the TLS library holds (which sets up the
// key's blinding); reads the public keys of the holder's root CA
// certificates, which verify a peer's chain, and decodes those
// certificates as a peer's (hvxssl__cert_of_der), since a peer sends the
// root CA certificate with its chain. Called when the params take a key
// holder for their context, so that the work is done at start-up and not
// inside the first connection. What fails here is left to the handshake,
// which tries it again and reports it as before.
void hvxssl__own_forms_fill(_hvxSSLparams *params);

// A new reference to the key's own certificate (the first of its sorted
// chain) and to its key, as hvxSSL_fwCertifiedKey2X509 and hvxssl__own_pkey
// make them; the params keep what converted for the next call, and share
// it with every other params that has the same certified key. Null when
// the conversion fails, which is tried again next time. Params without a
// store convert every time.
X509 *hvxssl__own_cert(_hvxSSLparams *params, fwCertifiedKey *key);
EVP_PKEY *hvxssl__own_key(_hvxSSLparams *params, fwCertifiedKey *key);
