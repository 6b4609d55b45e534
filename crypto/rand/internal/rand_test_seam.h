// For tests: putting the random generator's process-wide and per-thread
// state back.
#pragma once

#include <cstddef>

struct drbg_st;

// Back to registry mode: the next hvprng_nexal_initialize names a new
// state file.
void hvprng__forget_state_file();
// The calling thread's generator; null before the first use.
drbg_st *hvprng__thread_drbg();
// Drops the calling thread's generator, so that its next use prepares a
// new one.
void hvprng__reset_thread();
// Gives the TLS library its own random method back.
void hvprng__remove_ssl_rand_methods();
// The commands whose output an entropy collection feeds the generator:
// count commands from list (kept by the caller), or the system's own again
// when list is null. Not for use while another thread collects.
void hvprng__use_entropy_commands(const char *const *list, size_t count);
