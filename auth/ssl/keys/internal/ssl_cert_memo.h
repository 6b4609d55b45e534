// Peer certificates decoded once per process. The same peers present the
// same chains on every connection, and decoding a certificate (its fields
// and a check of its public key) costs more than the rest of the chain's
// checks; a certificate is shared by reference, as its own fields never
// change after the decode.
#pragma once

#include <cstddef>

#include <openssl/types.h>

#include "cert/x509/fwCert.h"
#include "crypto/pk/fwPKobj.h"

// A reference to the certificate of the DER: the one decoded before from
// the same bytes, or a new decode, remembered when it is sound. The caller
// tests OK().
fwPKobjPtr<fwCert> hvxssl__cert_of_der(const unsigned char *der, size_t len);
// The same for a certificate the TLS library has decoded already, which
// a new certificate reads without decoding it again; null when it has no
// DER.
fwPKobjPtr<fwCert> hvxssl__cert_of_x509(X509 *x);
