// For tests: the random generator's state file is fixed once per process.
#pragma once

// Forgets the state file, so that the next hvprng_nexal_initialize fixes a
// new one. The random generator of the crypto layer defines it; this layer's
// tests reach it through this declaration, since a layer's sources include
// no other layer's internal headers.
void hvprng__forget_state_file();
