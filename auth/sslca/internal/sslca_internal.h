// What the sslca files share among themselves and with their tests.
#pragma once

#include "auth/sslca/sslca_sicname.h"

class fwCert;
class fwCertifiedKey;
class hvBinBuf;
struct SSLcaDef;

// The context's application-data slot that points to the definitions.
constexpr int SSLCA_PARAMS_DEFS_SLOT = 1;

// TLS preferences and auth flags of a scheme; -1 outside 0..12.
int sslca_scheme_prefs(int scheme);
int sslca_scheme_auth_flags(int scheme);

// The own certificate of a certified key: the first of its chain in issuing
// order, held by the key's chain; null when the chain has none.
fwCert *sslca__own_cert(fwCertifiedKey *key);

// Reads the revocation list of the CA that issued the key holder's default
// certificate into the cache at set-up, as the first connection under that
// CA would otherwise do inside its handshake. Nothing when the cache holds
// the list already, when the definitions name a must-use list (each
// connection reads that one itself), or when no such CA is known.
void sslca__read_own_crl_ahead(SSLcaDef *defs);
