// The arithmetic every DH source shares.
#pragma once

#include <openssl/bn.h>

// r = base^x mod p in constant time for the exponent (which is flagged so);
// a base at or above p is reduced first. false on failure.
bool dh__power(BIGNUM *r, const BIGNUM *base, BIGNUM *x, const BIGNUM *p);
// Whether a peer value lies in [2, p - 2]: outside it, a peer could force
// the shared secret into a subgroup of order 1 or 2.
bool dh__peer_in_range(const BIGNUM *peer, const BIGNUM *p);
// n big-endian, left-padded with zeros to len bytes; false when it does
// not fit.
bool dh__bn_to_padded(const BIGNUM *n, unsigned char *out, int len);
