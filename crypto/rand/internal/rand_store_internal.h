// The storage of the random generator as its sources share it: the state
// file's path, its reader, and the storage of the current mode.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

struct fwset;

enum : int { RAND_MAX_SEED = 1024 };

// The state file's path; empty in registry mode.
std::string hvprng__state_path();
void hvprng__set_state_path(const std::string &path);
// Parses the text of a state file (len bytes of any content); the set, or
// null when the text is not one.
fwset *hvprng__parse_state(const char *text, size_t len);
// A new state file holding only "initialized" = 0, written privately; false
// when it cannot be written.
bool hvprng__create_state_file();

// By mode: the stored seed (at most size bytes), its storage, the seeded
// mark and the collection time.
int rand__read_seed(unsigned char *buf, int size);
int rand__write_seed(const unsigned char *seed, int len);
int rand__set_initialized();
int rand__is_initialized();
time_t rand__get_collection_time();
int rand__set_collection_time(time_t when);
