// For tests: the random generator's state file is fixed once per process.
#pragma once

// Forgets the state file, so that the next hvprng_nexal_initialize fixes a
// new one.
void hvprng__forget_state_file();
