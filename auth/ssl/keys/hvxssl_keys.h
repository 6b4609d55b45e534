// The params' own keys and trust: the key holder, the server's certified
// key, the client certificate set on the context, and the CA certificates
// of the key holder's chains that the context sends after its own.
#pragma once

#include "auth/ssl/ctx/hvxssl_params.h"

class fwKeyHolder;
class fwCertifiedKey;
class fwRootCA;

// The key holder (borrowed); null for null params.
fwKeyHolder *hvxSSLparams_GetKeyHolder(const _hvxSSLparams *params);
// Replaces the key-holder reference: 0, -10 without params, -20 without a
// key holder. With flag set, the context's extra chain then becomes the CA
// certificates of all the holder's chains (keyholderChainsToCTX_e with
// server-only 0); a failure there is only logged.
int hvxSSLparams_SetKeyholder_e(_hvxSSLparams *params, fwKeyHolder *holder, int flag);
// The same with flag 1.
int hvxSSLparams_SetKeyholder(_hvxSSLparams *params, fwKeyHolder *holder);
// Replaces the server's certified key reference (null clears it).
void hvxSSLparams_SetServerCert(_hvxSSLparams *params, fwCertifiedKey *key);
// The root CA a peer chain must be anchored at (null: any of the key
// holder's); a counted reference.
void hvxSSLparams_SetTrustedCA(_hvxSSLparams *params, fwRootCA *ca);
// Sets the key's own certificate (the first of its chain in chain order)
// and its key on the params' context, for
// every client connection made from it: 0; -10 without params or context;
// -22 without a key object or when it gives no TLS library key; -21
// without a certificate; -25 when the TLS library refuses either.
int hvxSSLparams_SetClientCert(_hvxSSLparams *params, fwCertifiedKey *key);
// Makes the context's extra chain certificates the CA certificates of the
// key holder's chains: for each certified key (with server_only, only the
// params' server key) the certificates after its own in chain order, then
// its root CA's certificate when the chain does not end in it. Each
// certificate is sent once, and what an earlier call added is replaced.
// 1 on success (also with nothing to add); 0 without params, key holder
// or context, or when a chain does not sort or a root CA has no
// certificate.
int keyholderChainsToCTX_e(_hvxSSLparams *params, int server_only);
