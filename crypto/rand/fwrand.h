// The library's random generator: every random byte of the library, and of
// the TLS library through its random method, comes from the calling
// thread's Hash_DRBG, seeded from a stored seed and collected entropy.
//
// The stored seed lives in the state file "nxl_prng" once
// hvprng_nexal_initialize named its directory (state-file mode, for the rest
// of the process), otherwise in the registry under SOFTWARE\Halvorn\PRNG.
#pragma once

#include <cstddef>

// Fills len bytes from the calling thread's generator; 0, or -1 (also when
// called again from inside the generator).
int fwrand_gen(void *buf, int len);
// Adds bytes to the thread's pool (credit 100 a byte); nothing for len <= 0.
void fwrand_seed(const void *bytes, int len);
// As fwrand_seed, then reseeds from the pool: 0, or -1 (empty input, or too
// little credit in the pool).
int fwrand_add_seed(const void *bytes, int len);
// The external entropy source: fills up to size bytes and returns how many
// of them are entropy. Null removes it.
using fwrand_hook_fn = int (*)(unsigned char *buf, int size);
void fwrand_sethook(fwrand_hook_fn hook);
// Stores a seed mixed with the digest of the old one (seed is changed in
// place); 0, or -1 (also for a seed of fewer than 20 bytes, which is still
// stored). warn: report a missing or short old seed.
int fwrand_write_seed(unsigned char *seed, int len, int warn);

// Switches to state-file mode with the file "nxl_prng" in dir (on the first
// call), stores a given seed of 20 bytes or more, collects from the random
// devices into the file and installs the TLS library's random method. 0
// when the file says the generator is seeded, -1 when not yet, -2 when no
// state file can be used.
int hvprng_nexal_initialize(const char *dir, const void *seed, int seed_len);
// Stores at most 1024 bytes of a seed (at least 20) in the state file and
// marks it seeded; 0 or -1.
int hvprng_nexal_seed_from_buf(const void *seed, int len);

// Makes the TLS library take its random bytes from fwrand_gen; once per
// process.
void hvprng_set_ssl_rand_methods();
// The bytes function of that method: 1 when fwrand_gen succeeded, else 0.
int hvprng_ssl_rand_gen(unsigned char *buf, int len);

// One collection from the random devices into the stored seed: 0, -1 when
// it could not be stored, -2 when a device cannot be read.
int dev_urandom_poll();
// Interactive collection from keystroke timings on the terminal; 0 or -1.
int hvrand_getpool();
// Replaces each 32-byte piece of buf by its SHA-256 digest (a shorter last
// piece by as many leading digest bytes).
void rand_digest(unsigned char *buf, int len);

// The generator lock, made on first need and destroyed at process exit.
void create_rand_mutex();
void destroy_rand_mutex();
