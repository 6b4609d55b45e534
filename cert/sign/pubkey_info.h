// The SubjectPublicKeyInfo (RFC 5280) of a key object.
#pragma once

#include <openssl/x509.h>

#include "crypto/pk/fwPubKey.h"

// A new SubjectPublicKeyInfo, owned by the caller: for an ECDSA key
// id-ecPublicKey with the key's own named curve and the EC point, for any
// other key rsaEncryption with NULL parameters and the RSAPublicKey. Null
// when the key gives no public DER, or an ECDSA key no curve.
X509_PUBKEY *fwPubKey2PublicKeyInfo(fwPubKey &key);
