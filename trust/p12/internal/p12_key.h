// Private keys written into PKCS#12 files.
#pragma once

#include "base/util/hvBinBuf.h"
#include "crypto/pk/fwPubKey.h"

// The PrivateKeyInfo DER of a key into der (marked sensitive): an RSA key
// as rsaEncryption, an ECDSA key as id-ecPublicKey with its own curve. 0, or
// -1 for no usable key, another algorithm or a failed export.
int p12__pkcs8_of(fwPubKey *key, hvBinBuf &der);
