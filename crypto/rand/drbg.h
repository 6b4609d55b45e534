// The Hash_DRBG of NIST SP 800-90A over SHA-256 (seed length 440 bits),
// with its entropy pool, its 512-byte output block, the seed kept after
// every reseed and a continuous test of its output. The working state (V and
// C) lives in the TLS library's HASH-DRBG; this wrapper keeps the limits, the
// reseed counter, the pool and the output block.
//
// Results: 0 success, negative failure (with a debug line).
#pragma once

#include <cstddef>
#include <cstdint>

struct drbg_st;

// Entropy for an automatic reseed: at most size bytes into buf; their count,
// or -1.
using drbg_entropy_fn = int (*)(drbg_st *state, unsigned char *buf, int size);
// Takes 55 fresh bytes after every reseed (may change them in place).
using drbg_seed_save_fn = void (*)(unsigned char *seed, int len);

enum : int {
    DRBG_SEED_LEN = 55,       // 440 bits
    DRBG_BLOCK_LEN = 32,      // one SHA-256 output block
    DRBG_OUTPUT_LEN = 512,    // the output block small requests come from
    DRBG_POOL_LEN = 512,      // the entropy pool
    DRBG_MAX_INPUT = 8192,    // seed material of one instantiate or reseed
    DRBG_MAX_REQUEST = 65535, // bytes of one generate
    DRBG_MAX_ADDITIONAL = 4096,
    DRBG_MIN_MATERIAL = 48, // what the TLS library's instantiate needs
};
constexpr uint64_t DRBG_RESEED_CREDIT = 256000;

// A new state of the given strength in bits (112, 128, 192 or 256 after
// rounding up; above 256 is refused), not instantiated; null on failure.
drbg_st *hash_drbg_alloc(int strength, drbg_entropy_fn entropy);
// Releases a state: frees one made by alloc, leaves the memory of one made
// by hash_drbg_init_noalloc to its owner. Null is allowed.
void hash_drbg_dealloc(drbg_st *state);
size_t hash_drbg_sizeof();
// Strength 256, entropy from the state's own pool, and seed_save given the
// 55 bytes after every reseed (null: none).
drbg_st *hash_drbg_init(drbg_seed_save_fn seed_save);
// Instantiates from entropy, nonce and personalisation (each optional,
// together 48 to 8192 bytes).
int hash_drbg_initialize(drbg_st *state, const void *entropy, size_t entropy_len, const void *nonce,
                         size_t nonce_len, const void *pers, size_t pers_len);
// Allocates and instantiates; null (nothing kept) on failure.
drbg_st *hash_drbg_instantiate_e(const void *entropy, size_t entropy_len, const void *nonce, size_t nonce_len,
                                 const void *pers, size_t pers_len, int strength, drbg_entropy_fn entropy_fn);
// Makes a state of strength 256 over pool entropy in the caller's
// hash_drbg_sizeof() bytes, instantiated from the time, a fixed
// personalisation text and bytes of the system's random source.
int hash_drbg_init_noalloc(drbg_st *state);

int hash_drbg_reseed_e(drbg_st *state, const void *entropy, size_t len);
int hash_drbg_reseed_e_additional_input(drbg_st *state, const void *entropy, size_t len,
                                        const void *additional, size_t additional_len);
// At most 65535 bytes; reseeds first when the counter ran out, or when much
// credit arrived and the last seed is more than 900 seconds old.
int hash_drbg_generate_e(drbg_st *state, void *out, size_t len);
int hash_drbg_generate_e_additional_input(drbg_st *state, void *out, size_t len, const void *additional,
                                          size_t additional_len);
// Any length, served from the output block.
int hash_drbg_gen(drbg_st *state, void *out, size_t len);
// Adds bytes to the pool and credit to the state's count; always 0.
int hash_drbg_add_sample(drbg_st *state, const void *bytes, size_t len, uint64_t credit);
// Instantiates (first time) or reseeds from the pool; -1 while the pool
// holds less than 256000 credit or fewer than 32 bytes.
int hash_drbg_explicit_reseed(drbg_st *state);

// The output function: len bytes of the TLS library's Hash_DRBG, each full
// 32-byte block compared with the process's previous one.
int HashGen(drbg_st *state, void *out, size_t len, const void *additional, size_t additional_len);

// Known-answer test of the generator: 1 when it passes.
int hvprngTest();
// The X9.31 generator is gone; its test does nothing.
void x931_test();
