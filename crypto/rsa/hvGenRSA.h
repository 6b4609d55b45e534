// The library's RSA key generation: probable primes built from auxiliary
// primes, tested with Miller-Rabin and the Lucas test, so that p - 1 and
// p + 1 (and q - 1, q + 1) each have a large prime factor.
#pragma once

#include <openssl/bn.h>
#include <openssl/evp.h>

// A new key of about bits bits (primes of at least 512 bits, rounded up
// above that to a multiple of 128) and public exponent exponent (3 asks for
// 17; 0 for a random one); null on failure, and for an even exponent or 1.
EVP_PKEY *hvGenRSA(int bits, int exponent);

// Every intermediate value of one generation, for checking against known
// answers. The numbers are the caller's, allocated with BN_new; each that
// is not null receives a copy.
struct hvGenRSA_record {
    int aux_bits[4]; // the sizes of p1, p2, q1, q2
    BIGNUM *p1;
    BIGNUM *p2;
    BIGNUM *q1;
    BIGNUM *q2;
    BIGNUM *Xp;
    BIGNUM *Xq;
    BIGNUM *p; // before p and q are ordered
    BIGNUM *q;
    BIGNUM *n;
    BIGNUM *d;
};
// Runs the generation for primes of exactly prime_bits bits (at least 512)
// and fills the record; 0, or -1 when no key resulted.
int hvGenRSA_worked(int prime_bits, int exponent, hvGenRSA_record *record);
