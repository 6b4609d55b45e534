// The library's random generator for a benchmark program: state-file mode
// in the program's scratch directory, a scratch registry for its
// instantiation counter, and a seed of 1024 bytes from the system. Once
// started it is also the TLS library's random source.
#pragma once

#include <sys/random.h>

#include <cstdlib>
#include <string>

#include "crypto/rand/fwrand.h"
#include "runtime/os/os_hvdir.h"
#include "runtime/registry/hvxreg.h"
#include "tests/support/process_scratch.h"

// Starts the generator on the first call; whether it runs.
inline bool bench_start_generator()
{
    static bool started = [] {
        const char *scratch = process_scratch_dir().c_str();
        setenv("HVREGDIR", scratch, 1);
        set_hv_temp_dir(scratch);
        HvxRegCreateFile();
        if (hvprng_nexal_initialize(scratch, nullptr, 0) == -2)
            return false;
        unsigned char seed[1024];
        if (getrandom(seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed))
            return false;
        hvprng_nexal_seed_from_buf(seed, sizeof seed);
        unsigned char first[16];
        return fwrand_gen(first, sizeof first) == 0;
    }();
    return started;
}
