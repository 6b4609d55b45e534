// The random generator's and the cryptography's services that the library
// environment calls while it starts and ends. The crypto layer implements
// them; stand-ins in this folder serve until it is built.
#pragma once

// Makes the cryptography safe for threads; 0 (also when already done) or -1.
int hvcrypto_init_mt();
// Undoes hvcrypto_init_mt; nothing when it was not done.
void hvcrypto_close_mt();
// Fixes the generator's state file "nxl_prng" under dir on first use
// (creating it), mixes the seed bytes in when there are any and polls the
// system's random device. 0 when the generator counts as seeded, -1 when
// not yet, -2 when no state file can be used.
int hvprng_nexal_initialize(const char *dir, const void *seed, int seed_len);
