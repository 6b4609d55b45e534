// ctest starts one process per case, and each process's first random bytes
// run the generator's entropy commands (netstat four times, ps twice,
// vmstat): about half a second of a loaded machine's time per case, most
// of the ordinary tree's ctest run. When ctest or the test command asks
// for it (NEXAL_TEST_QUICK_SEED in the environment), a test process
// collects from one command that reads /dev/urandom instead, through the
// same pipe and the same crediting. A test binary run by hand, and the
// programs the end-to-end tests start, keep the system's commands.
#include <gtest/gtest.h>

#include <cstdlib>

#include "crypto/rand/internal/rand_test_seam.h"

namespace {

// Enough credit for a reseed on its own: 512 bytes at the credit the
// generator gives /dev/urandom.
const char *const quick_commands[] = {"/usr/bin/head -c 512 /dev/urandom 2>&1"};

class QuickSeed : public testing::Environment {
public:
    void SetUp() override { hvprng__use_entropy_commands(quick_commands, 1); }
};

const bool quick_seed_registered = [] {
    if (getenv("NEXAL_TEST_QUICK_SEED"))
        testing::AddGlobalTestEnvironment(new QuickSeed);
    return true;
}();

} // namespace
