// Stand-in of the random generator's start: the state file "nxl_prng" in the
// library directory holds the stored seed ("entropy", at most 1024 bytes) and
// whether the generator was seeded ("initialized"), as an attribute set in
// its text form. Seeding stores fresh bytes of the system's random device;
// the generator that mixes them with its own state comes with the crypto
// layer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "base/set/fwobj.h"
#include "base/set/sio.h"
#include "session/seam/internal/prng_seam_internal.h"
#include "session/seam/prng_seam.h"

static const char who[] = "hvprng_nexal_initialize";
static const char state_file_name[] = "nxl_prng";
static const int max_seed = 1024;
static const int min_seed = 20;
// Process id, user id and time, 4 bytes each, then bytes of the device.
static const int poll_size = 392;

// The state file, fixed on first use for the rest of the process.
static std::string state_path;

void hvprng__forget_state_file()
{
    state_path.clear();
}

static void debug_line(const char *text)
{
    TD_DEBUG_LINE(0, "%s: %s", who, text);
}

// Opens the state file without following a link; only a regular file is
// accepted. -1 on failure.
static int open_state(int flags)
{
    int fd = open(state_path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

static fwset *read_state()
{
    int fd = open_state(O_RDONLY);
    if (fd < 0)
        return nullptr;
    FILE *fp = fdopen(fd, "r");
    if (!fp) {
        close(fd);
        return nullptr;
    }
    fwset *state = sio_read(fp);
    fclose(fp);
    return state;
}

static bool write_state(fwset *state, int flags)
{
    int fd = open_state(O_WRONLY | O_TRUNC | flags);
    if (fd < 0)
        return false;
    FILE *fp = fdopen(fd, "w");
    if (!fp) {
        close(fd);
        return false;
    }
    bool written = sio_write(fp, state) >= 0;
    return fclose(fp) == 0 && written;
}

// A new state file saying that the generator is not seeded.
static bool create_state()
{
    fwset *state = fwobj_newlist();
    fwobj_putint(state, "initialized", 0);
    bool written = write_state(state, O_CREAT | O_EXCL);
    fwobj_destroy(state);
    return written;
}

// Stores a seed (at most max_seed bytes of it) and marks the generator seeded.
static bool store_seed(const unsigned char *seed, int len)
{
    fwset *state = read_state();
    if (!state)
        return false;
    fwobj_putbinary(state, "entropy", seed, len < max_seed ? len : max_seed);
    fwobj_putint(state, "initialized", 1);
    bool written = write_state(state, 0);
    fwobj_destroy(state);
    return written;
}

static bool is_seeded()
{
    fwset *state = read_state();
    if (!state)
        return false;
    int initialized = 0;
    fwobj_getint(state, "initialized", &initialized);
    fwobj_destroy(state);
    return initialized == 1;
}

static bool read_fully(int fd, unsigned char *buf, size_t len)
{
    while (len > 0) {
        ssize_t n = read(fd, buf, len);
        if (n <= 0)
            return false;
        buf += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// One collection from /dev/urandom into the state file: 0, -1 when it could
// not be stored, -2 when the device cannot be read.
static int dev_urandom_poll()
{
    unsigned char buf[poll_size];
    uint32_t header[3] = {static_cast<uint32_t>(getpid()), static_cast<uint32_t>(getuid()),
                          static_cast<uint32_t>(time(nullptr))};
    memcpy(buf, header, sizeof header);
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -2;
    bool got = read_fully(fd, buf + sizeof header, sizeof buf - sizeof header);
    close(fd);
    int rc = got ? (store_seed(buf, sizeof buf) ? 0 : -1) : -2;
    explicit_bzero(buf, sizeof buf);
    return rc;
}

// Step one of the first call: the path of the state file, and the file when
// it is missing. False when no state file can be used.
static bool fix_state_file(const char *dir)
{
    debug_line("path is not initialized - will initialize");
    if (!dir) {
        debug_line("Failed to create nexal file path name.");
        return false;
    }
    state_path = dir;
    if (state_path.empty() || state_path.back() != '/')
        state_path += '/';
    state_path += state_file_name;
    TD_DEBUG_LINE(0, "%s: full file name is %s", who, state_path.c_str());
    struct stat st;
    bool missing = lstat(state_path.c_str(), &st) != 0;
    if (missing ? create_state() : S_ISREG(st.st_mode))
        return true;
    debug_line("failed to create file");
    state_path.clear();
    return false;
}

int hvprng_nexal_initialize(const char *dir, const void *seed, int seed_len)
{
    if (state_path.empty() && !fix_state_file(dir))
        return -2;
    if (seed && seed_len > 0) {
        if (seed_len < min_seed)
            debug_line("seed supplied is too short");
        else if (!store_seed(static_cast<const unsigned char *>(seed), seed_len))
            debug_line("Failed to write seed to file");
    }
    int rc = dev_urandom_poll();
    TD_DEBUG_LINE(0, "%s: dev_urandom_poll returned %d", who, rc);
    if (is_seeded()) {
        debug_line("seed init for nexal succeeded");
        return 0;
    }
    debug_line("seed init for nexal failed but file was created");
    return -1;
}
