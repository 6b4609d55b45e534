// Process-wide caches beneath the EC keys: one curve group per curve
// number, precomputed once for the life of the process, and one
// semi-ephemeral key pair per curve that is reused until it reaches a
// maximum age. Only the curves of the library's table are served:
// prime256v1 (415), secp384r1 (715) and secp521r1 (716).
#pragma once

#include <openssl/ec.h>

// A new, empty EC key on the cached group of the curve, the caller's; null
// for another curve or on failure.
EC_KEY *EC_KEY_by_nid_with_precompute(int nid);
// A key pair for the curve. With reuse on, the cached pair while it is no
// older than the maximum age (else a new one that the cache keeps), with
// *reused set: the caller then holds one reference of the shared key. With
// reuse off, a new pair, the caller's, and *reused false. Null on failure.
EC_KEY *EC_KEY_new_semi_ephemeral(int nid, bool *reused);
// The maximum age in seconds of a reused key pair (10 at start); 0 turns
// reuse off.
void set_max_ephemeral_ec_key_age(unsigned int seconds);
