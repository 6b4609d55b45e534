// The generator state record, shared by the generator's sources and open to
// its tests.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <ctime>

#include "base/debug/debug_gate.h"
#include "crypto/rand/drbg.h"

#define DRBG_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

struct drbg_st {
    // The TLS library's HASH-DRBG (SHA-256) and its TEST-RAND parent, which
    // hands in exactly the entropy and nonce given here and nothing else.
    EVP_RAND_CTX *parent;
    EVP_RAND_CTX *drbg;
    uint32_t reseed_counter; // 0xFFFFFFFF: never seeded, or run out
    int instantiated;
    int strength;
    drbg_entropy_fn get_entropy;
    drbg_seed_save_fn save_seed;
    int allocated; // made by hash_drbg_alloc, so dealloc frees the record
    int out_pos;
    int out_valid;
    int pool_fill;
    time_t last_seed;
    uint64_t credit;
    unsigned char out[DRBG_OUTPUT_LEN];
    unsigned char pool[DRBG_POOL_LEN];
};

constexpr uint32_t DRBG_UNSEEDED = 0xFFFFFFFF;

// Sets up the TLS library's contexts in a zero-filled record; false when
// they cannot be made.
bool hash_drbg__open(drbg_st *state, int strength, drbg_entropy_fn entropy);
// Wipes the record and frees the TLS library's contexts.
void hash_drbg__close(drbg_st *state);
// Replaces the pool with its SHA-512 digest (64 bytes).
void hash_drbg__compress_pool(drbg_st *state);
// The entropy callback of hash_drbg_init: the state's own pool.
int hash_drbg__pool_entropy(drbg_st *state, unsigned char *buf, int size);
