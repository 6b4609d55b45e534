// The keys of one connection: the own certified key, the key issued under
// a CA, the server's key and certificate with the client CAs it accepts,
// and the client certificate callback of every context.
#pragma once

#include <openssl/ssl.h>

struct _hvxSSL;
class fwCertifiedKey;
class fwDN;

// The key holder's certified key whose subject is that of the connection's
// own certificate (borrowed); null when there is none.
fwCertifiedKey *hvxSSL_GetMyCert(_hvxSSL *conn);
// The key holder's certified key issued under the CA of that name into
// *out (borrowed); 0, -19 for a missing argument, -20 without key holder,
// -22 when there is none.
int hvxSSL_GetKeyByCADN(_hvxSSL *conn, const fwDN *ca_dn, fwCertifiedKey **out);
// The key's own certificate and key on the connection; 0, -12 without
// connection, -22, -21 or -25.
int hvxSSL_SetKeyAndCertificate(_hvxSSL *conn, fwCertifiedKey *key);
// The server's key (null: the key holder's default key), with the session
// record's digest of its certificate; 0, -20 without key holder, -22
// without key, or the result of hvxSSL_SetKeyAndCertificate.
int hvxSSLserver_SetKey(_hvxSSL *conn, fwCertifiedKey *key);
// The names of the key holder's root CAs, in order, as the client CAs the
// server asks for; 0, -20 without key holder, -24 without root-CA list,
// -26 when the list cannot be built.
int hvxSSLserver_SetClientCAList(_hvxSSL *conn);
// Picks the key issued under the first CA of the server's list that the key
// holder has a key for: 1 with certificate and key set, 0 to send none.
int hvxSSL_client_cert_cb(SSL *ssl, X509 **x509, EVP_PKEY **pkey);
