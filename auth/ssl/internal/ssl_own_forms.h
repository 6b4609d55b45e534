// The own certified keys of a params object in the TLS library's form,
// converted on first use and kept with the params: converting a key
// means writing and reading its private part, and a certificate its DER,
// for every connection otherwise.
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

// A new reference to the key's own certificate (the first of its sorted
// chain) and to its key, as hvxSSL_fwCertifiedKey2X509 and hvxssl__own_pkey
// make them; the params keep what converted for the next call. Null when
// the conversion fails, which is tried again next time. Params without a
// store convert every time.
X509 *hvxssl__own_cert(_hvxSSLparams *params, fwCertifiedKey *key);
EVP_PKEY *hvxssl__own_key(_hvxSSLparams *params, fwCertifiedKey *key);
