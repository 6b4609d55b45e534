// The calling thread's part of the random generator.
#pragma once

#include <ctime>

struct drbg_st;

struct rand_thread {
    drbg_st *drbg; // owned; freed when the thread ends
    bool ready;
    time_t last_collection;
    // Asks the next seed write to store the collection time.
    bool collection_pending;
    // Inside fwrand_gen, fwrand_seed or fwrand_add_seed: a call back into
    // them (from the entropy hook or the TLS library) fails instead of
    // deadlocking.
    bool busy;

    ~rand_thread();
};

rand_thread &rand__thread();

// Collects entropy into the thread's pool from the system's commands and the
// external hook, falling back to the random devices in state-file mode.
// With exit_on_failure, a collection that found nothing ends the process in
// registry mode.
void rand__collect_entropy(bool exit_on_failure);
// The seed-file step: the stored seed (masked) into the pool, then stored
// again as its digest. 0, or -1 when there was no usable seed.
int rand__add_seedfile(drbg_st *drbg);
