// Points and keys as bytes, shared by the EC sources.
#pragma once

#include <openssl/ec.h>

#include "base/util/hvBinBuf.h"

// The point as uncompressed octets (0x04, X, Y) into out; 0, or -1.
int hvEC_point_to_buf(const EC_GROUP *group, const EC_POINT *point, hvBinBuf &out);
// The point octets, decoded on the key's group, as the key's public point;
// false when they are no point of the group.
bool ec__set_public_octets(EC_KEY *key, const unsigned char *octets, size_t len);
// The key's ECPrivateKey DER into out; 0, or -1.
int ec__private_der(const EC_KEY *key, hvBinBuf &out);
