// The generator's part of the library start: the state file, the caller's
// seed, a first collection from the random devices, and the TLS library's
// random method.
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "crypto/rand/fwrand.h"
#include "crypto/rand/internal/rand_lock.h"
#include "crypto/rand/internal/rand_store_internal.h"
#include "crypto/rand/rand_store.h"
#include "runtime/product/hvfile.h"

namespace {
const char who[] = "hvprng_nexal_initialize";
constexpr int min_seed = 20;
} // namespace

// Names the state file in dir and creates it when missing. A name taken by
// anything but a regular file (a link in particular) is refused: the file
// holds the seed.
static bool fix_state_file(const char *dir)
{
    RAND_DEBUG("%s: path is not initialized - will initialize", who);
    const char *name = dir ? fw_filenameMT(dir, "nxl_prng") : nullptr;
    if (!name) {
        RAND_DEBUG("%s: Failed to create nexal file path name.", who);
        return false;
    }
    std::string path = name;
    RAND_DEBUG("%s: full file name is %s", who, path.c_str());
    hvprng__set_state_path(path);
    struct stat st;
    bool usable = lstat(path.c_str(), &st) == 0 ? S_ISREG(st.st_mode) : hvprng__create_state_file();
    if (!usable) {
        RAND_DEBUG("%s: failed to create file", who);
        hvprng__set_state_path("");
    }
    return usable;
}

int hvprng_nexal_seed_from_buf(const void *seed, int len)
{
    if (!seed || len < min_seed) {
        RAND_DEBUG("%s: seed supplied is too short", who);
        return -1;
    }
    if (!rand__lock("hvprng_nexal_seed_from_buf"))
        return -1;
    int rc =
        fwprng_nexal_write_seed(static_cast<const unsigned char *>(seed), std::min(len, int{RAND_MAX_SEED}));
    rand__unlock();
    return rc;
}

int hvprng_nexal_initialize(const char *dir, const void *seed, int seed_len)
{
    if (!is_nexal() && !fix_state_file(dir))
        return -2;
    if (seed && seed_len > 0 && hvprng_nexal_seed_from_buf(seed, seed_len) != 0 && seed_len >= min_seed)
        RAND_DEBUG("%s: Failed to write seed to file", who);
    int rc = dev_urandom_poll();
    RAND_DEBUG("%s: dev_urandom_poll returned %d", who, rc);
    hvprng_set_ssl_rand_methods();
    if (hvprng_nexal_is_initialized()) {
        RAND_DEBUG("%s: seed init for nexal succeeded", who);
        return 0;
    }
    RAND_DEBUG("%s: seed init for nexal failed but file was created", who);
    return -1;
}
