// The steps of the library's RSA key generation, for its sources and tests.
#pragma once

#include <openssl/bn.h>

// The size of each prime for a key of bits bits: 512 up to 1024-bit keys,
// above that half the key size rounded up to a multiple of 128.
int rsa__prime_bits(int bits);
// The size of the auxiliary primes for primes of prime_bits bits: 101, 141
// or 171.
int rsa__aux_bits(int prime_bits);
// The Lucas probable-prime test of FIPS 186-4 (C.3.3) on an odd y: 1 when
// y passes, 0 when it fails (also when no D of the sequence 5, -7, 9, ...,
// -67 has Jacobi symbol -1), -1 on an error.
int rsa__lucas(const BIGNUM *y, BN_CTX *ctx);
// Whether y may be a prime of a key with exponent e: gcd(y - 1, e) = 1,
// Miller-Rabin with trial division, then Lucas. 1, 0, or -1 on an error.
int rsa__good_candidate(const BIGNUM *y, const BIGNUM *e, BN_CTX *ctx);
// A random auxiliary prime of bits bits (its two top bits and its low bit
// set, then increased by 2 until it is prime), after feeding 64 bytes to the
// TLS library's seeding call. 0 or -1.
int rsa__aux_prime(BIGNUM *out, int bits, const unsigned char seed[64], BN_CTX *ctx);
// The prime y built from x and the auxiliary primes a1 and a2, so that a1
// divides y - 1 and a2 divides y + 1: the first good candidate from
// x + ((R - x) mod a1 a2) on in steps of a1 a2, where R = (a2^-1 mod a1) a2
// - (a1^-1 mod a2) a1. 0 or -1.
int rsa__prime_from_aux(BIGNUM *y, const BIGNUM *a1, const BIGNUM *a2, const BIGNUM *x, const BIGNUM *e,
                        BN_CTX *ctx);
