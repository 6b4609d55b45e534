// The state file of the random generator. It holds the stored seed, so it is
// only read when it is a regular file of this user that nobody else may
// write, and it is only ever replaced whole: written privately to a
// temporary file beside it, synced, then renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/set/fwobj.h"
#include "base/set/sio.h"
#include "base/util/regular_file.h"
#include "base/util/secret_bytes.h"
#include "base/util/timeutil.h"
#include "crypto/rand/internal/rand_lock.h"
#include "crypto/rand/internal/rand_store_internal.h"
#include "crypto/rand/internal/rand_test_seam.h"
#include "crypto/rand/rand_store.h"

namespace {
std::mutex path_lock;
std::string state_path;
// A state file is a few kilobytes; anything larger is not one.
constexpr size_t max_state_size = 64 * 1024;
} // namespace

std::string hvprng__state_path()
{
    std::lock_guard<std::mutex> guard(path_lock);
    return state_path;
}

void hvprng__set_state_path(const std::string &path)
{
    std::lock_guard<std::mutex> guard(path_lock);
    state_path = path;
}

void hvprng__forget_state_file()
{
    hvprng__set_state_path("");
}

int is_nexal()
{
    return hvprng__state_path().empty() ? 0 : 1;
}

fwset *hvprng__parse_state(const char *text, size_t len)
{
    // The text with a NUL after it, for the reader of text.
    hvSecret copy(len + 1);
    if (len > 0)
        memcpy(copy.data(), text, len);
    return sio_sread(copy.chars());
}

// Reads the whole file when it is safe to trust; false, with why, when it is
// missing, unreadable or not safe (a link, not a regular file, another
// owner, writable by others, too large). The bytes are the stored seed: the
// caller wipes them, and a refused file's are wiped here.
static bool read_trusted(const std::string &path, hvSecret *text, std::string *why)
{
    struct stat st;
    if (hvfile_read_regular(path.c_str(), max_state_size, HVFILE_NOFOLLOW, *text, why, &st) != 0)
        return false;
    const char *untrusted = st.st_uid != geteuid()                    ? "owned by another user"
                            : (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 ? "writable by group or others"
                                                                      : nullptr;
    if (!untrusted)
        return true;
    text->clear();
    *why = untrusted;
    return false;
}

// The set of the state file. null with *missing set when there is no file
// that may be read.
static fwset *read_state(const char *who, bool *missing)
{
    *missing = false;
    std::string path = hvprng__state_path();
    if (path.empty()) {
        RAND_DEBUG("%s: there is no nexal file", who);
        *missing = true;
        return nullptr;
    }
    hvSecret text;
    std::string why;
    if (!read_trusted(path, &text, &why)) {
        RAND_DEBUG("%s: no file: %s: %s", who, path.c_str(), why.c_str());
        *missing = true;
        return nullptr;
    }
    fwset *set = hvprng__parse_state(text.chars(), text.size());
    text.clear();
    if (!set)
        RAND_DEBUG("%s: could not get set out of file", who);
    return set;
}

static bool write_state(const char *who, fwset *set)
{
    std::string path = hvprng__state_path();
    if (path.empty()) {
        RAND_DEBUG("%s: there is no nexal file", who);
        return false;
    }
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data()); // mode 0600
    if (fd < 0) {
        RAND_DEBUG("%s: failed to open file", who);
        return false;
    }
    FILE *fp = fdopen(fd, "w");
    if (!fp) {
        close(fd);
        unlink(temp.c_str());
        RAND_DEBUG("%s: failed to open file", who);
        return false;
    }
    bool written = sio_write(fp, set) >= 0 && fflush(fp) == 0 && fsync(fileno(fp)) == 0;
    written = fclose(fp) == 0 && written;
    if (!written || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        RAND_DEBUG("%s: failed to write to file", who);
        return false;
    }
    return true;
}

bool hvprng__create_state_file()
{
    fwset *set = fwobj_new("");
    if (!set)
        return false;
    fwobj_putint(set, "initialized", 0);
    bool written = write_state("hvprng_nexal_initialize", set);
    fwobj_destroy(set);
    return written;
}

int fwprng_nexal_read_seed(unsigned char *buf, int size)
{
    static const char who[] = "fwprng_nexal_read_seed";
    bool missing;
    fwset *set = read_state(who, &missing);
    if (!set)
        return missing ? -2 : -1;
    int n = fwobj_getbinary(set, "entropy", buf, size);
    fwobj_destroy(set);
    return n < 0 ? -2 : n;
}

int fwprng_nexal_write_seed(const unsigned char *seed, int len)
{
    static const char who[] = "fwprng_nexal_write_seed";
    if (!seed || len <= 0) {
        RAND_DEBUG("%s: bad input", who);
        return -1;
    }
    bool missing;
    fwset *set = read_state(who, &missing);
    if (!set && !(set = fwobj_new(""))) {
        RAND_DEBUG("%s: could not create new object", who);
        return -1;
    }
    fwobj_putbinary(set, "entropy", seed, len < RAND_MAX_SEED ? len : RAND_MAX_SEED);
    fwobj_putint(set, "initialized", 1);
    bool written = write_state(who, set);
    fwobj_destroy(set);
    return written ? 0 : -1;
}

int nexal_file_is_intialized()
{
    static const char who[] = "nexal_file_is_intialized";
    bool missing;
    fwset *set = read_state(who, &missing);
    if (!set)
        return 0;
    int initialized = 0;
    if (!fwobj_getint(set, "initialized", &initialized))
        RAND_DEBUG("%s: failed to get value of 'initialized'", who);
    fwobj_destroy(set);
    RAND_DEBUG(initialized == 1 ? "%s: seed is initialized" : "%s: seed is not initialized", who);
    return initialized == 1 ? 1 : 0;
}

int nexal_file_set_initialized()
{
    static const char who[] = "nexal_file_set_initialized";
    bool missing;
    fwset *set = read_state(who, &missing);
    if (!set) {
        if (missing) {
            RAND_DEBUG("%s: File does not exist.", who);
            return 0;
        }
        return -1;
    }
    if (fwobj_getbinarylen(set, "entropy") < 0) {
        RAND_DEBUG("%s: file exists but seed not initialized", who);
        fwobj_destroy(set);
        return -2;
    }
    fwobj_putint(set, "initialized", 1);
    bool written = write_state(who, set);
    fwobj_destroy(set);
    return written ? 0 : -1;
}

time_t fwprng_get_entropy_collection_time_nexal()
{
    static const char who[] = "fwprng_get_entropy_collection_time_nexal";
    bool missing;
    fwset *set = read_state(who, &missing);
    if (!set) {
        if (missing)
            RAND_DEBUG("%s: File does not exist", who);
        return 0;
    }
    uint64_t when = 0;
    fwobj_getuint64_decimal(set, "entropy_time", &when);
    fwobj_destroy(set);
    RAND_DEBUG("%s: value read is %ld", who, static_cast<long>(when));
    // A time in the future cannot be trusted: it would put off collecting.
    time_t now = time(nullptr);
    return when > static_cast<uint64_t>(now) ? 0 : static_cast<time_t>(when);
}

int fwprng_set_entropy_collection_time_nexal(time_t when)
{
    static const char who[] = "fwprng_set_entropy_collection_time_nexal";
    bool missing;
    fwset *set = read_state(who, &missing);
    if (!set) {
        RAND_DEBUG("%s: file does not exist", who);
        return -1;
    }
    RAND_DEBUG("%s: entering time is %s (%ld)", who, hv_ctime(&when), static_cast<long>(when));
    fwobj_putuint64_decimal(set, "entropy_time", static_cast<uint64_t>(when));
    bool written = write_state(who, set);
    fwobj_destroy(set);
    if (!written)
        RAND_DEBUG("%s: failed writing to file", who);
    return written ? 0 : -1;
}

int hvprng_nexal_is_initialized()
{
    if (!rand__lock("hvprng_nexal_is_initialized"))
        return 0;
    int initialized = nexal_file_is_intialized();
    rand__unlock();
    return initialized;
}

int hvprng_nexal_set_initialized()
{
    if (!rand__lock("hvprng_nexal_set_initialized"))
        return -1;
    int rc = nexal_file_set_initialized();
    rand__unlock();
    return rc;
}

time_t hvprng_get_nexal_entropy_collection_time()
{
    static const char who[] = "hvprng_get_nexal_entropy_collection_time";
    if (!rand__lock(who))
        return 0;
    time_t when = fwprng_get_entropy_collection_time_nexal();
    rand__unlock();
    RAND_DEBUG("%s: entropy_collection time returned is %ld", who, static_cast<long>(when));
    return when;
}

int hvprng_set_nexal_entropy_collection_time(time_t when)
{
    if (!rand__lock("hvprng_set_nexal_entropy_collection_time"))
        return -1;
    int rc = fwprng_set_entropy_collection_time_nexal(when);
    rand__unlock();
    return rc;
}
