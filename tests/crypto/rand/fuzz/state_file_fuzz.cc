// Reads arbitrary bytes as the random generator's state file, through the
// readers the generator uses: the seed, the seeded mark and the collection
// time.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/debug/debug.h"
#include "crypto/rand/internal/rand_store_internal.h"
#include "crypto/rand/rand_store.h"
#include "support/fuzz_quiet.h"
#include "support/process_scratch.h"

// One private file in a scratch directory, rewritten for every input.
static const std::string &state_file()
{
    static const std::string path = process_scratch_dir() + "/nxl_prng";
    return path;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_seterrorfunc(quiet, nullptr);
    fw_set_dbgerrorfunc(quiet, nullptr);
    const std::string &path = state_file();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return 0;
    bool written = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    if (!written)
        return 0;
    hvprng__set_state_path(path);
    unsigned char seed[RAND_MAX_SEED];
    fwprng_nexal_read_seed(seed, sizeof seed);
    nexal_file_is_intialized();
    fwprng_get_entropy_collection_time_nexal();
    hvprng__set_state_path("");
    return 0;
}
