// Where the random generator keeps its seed, its seeded mark, the time of
// its last entropy collection and its instantiation counter: the state file
// (an attribute set with "initialized", "entropy" and "entropy_time") or the
// registry key SOFTWARE\Halvorn\PRNG. The counter ("Nonce") is always in the
// registry.
//
// Seed readers return the byte count, -1 for a read error, -2 when there is
// no seed. Writers return 0 or -1. The hvprng_nexal_* helpers and
// hvprng_*_nexal_entropy_collection_time take the generator lock; the others
// are called with it held.
#pragma once

#include <ctime>

// 1 in state-file mode.
int is_nexal();

int fwprng_nexal_read_seed(unsigned char *buf, int size);
// Also marks the file seeded.
int fwprng_nexal_write_seed(const unsigned char *seed, int len);
int nexal_file_is_intialized();
// 0 also when the file is missing; -2 when the file holds no seed.
int nexal_file_set_initialized();
time_t fwprng_get_entropy_collection_time_nexal();
int fwprng_set_entropy_collection_time_nexal(time_t when);
int hvprng_nexal_is_initialized();
int hvprng_nexal_set_initialized();
time_t hvprng_get_nexal_entropy_collection_time();
int hvprng_set_nexal_entropy_collection_time(time_t when);

int fwprng_registry_read_seed(unsigned char *buf, int size);
int fwprng_registry_write_seed(const unsigned char *seed, int len);
int hvprng_is_initialized();
int hvprng_set_initialized();
time_t fwprng_get_entropy_collection_time();
int fwprng_set_entropy_collection_time(time_t when);
// The 16-byte instantiation counter; the count read, or -1.
int fwdrbg_registry_read_nonce(unsigned char *buf, int size);
int fwdrbg_registry_write_nonce(const unsigned char *nonce, int len);
