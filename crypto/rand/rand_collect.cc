// Entropy collection: the output of a few system commands, the external
// hook, and as the last resort the random devices.
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>

#include "base/util/secret_bytes.h"
#include "crypto/rand/drbg.h"
#include "crypto/rand/fwrand.h"
#include "crypto/rand/internal/rand_lock.h"
#include "crypto/rand/internal/rand_store_internal.h"
#include "crypto/rand/internal/rand_test_seam.h"
#include "crypto/rand/internal/rand_thread.h"
#include "crypto/rand/rand_store.h"
#include "runtime/os/os_popen.h"

namespace {
const char *const system_commands[] = {
    "/usr/bin/head -c 128 /dev/urandom 2>&1",
    "/bin/netstat -n 2>&1",
    "/bin/netstat -ni 2>&1",
    "/bin/netstat -sn 2>&1",
    "/bin/netstat -rn 2>&1",
    "/usr/bin/vmstat -s 2>&1",
    "/bin/ps -ef 2>&1",
    "/bin/ps -aux 2>&1",
};
// The commands a collection runs: the system's by default, a test's own
// list through hvprng__use_entropy_commands.
std::span<const char *const> commands = system_commands;
constexpr int piece_size = 4096;
constexpr int min_source = 20;
constexpr uint64_t urandom_credit = 1000;
constexpr uint64_t command_credit = 10;
constexpr uint64_t time_credit = 100;
constexpr uint64_t hook_credit = 100;
constexpr int hook_size = 128;
constexpr int poll_size = 392;
constexpr int first_device_bytes = 20;
} // namespace

// The current time as 8 bytes of pool input.
static void add_time_sample(drbg_st *drbg)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // Both fields are cut to 32 bits; the whole 8-byte sample carries credit 100, not 100 a byte.
    uint32_t sample[2] = {static_cast<uint32_t>(tv.tv_sec), static_cast<uint32_t>(tv.tv_usec)};
    hash_drbg_add_sample(drbg, sample, sizeof sample, time_credit);
}

// One command's output into the pool; true when it gave a piece of at
// least 20 bytes.
static bool add_command(drbg_st *drbg, const char *command)
{
    FILE *pipe = fw_popen(command, "r");
    if (!pipe)
        return false;
    // Credit is per byte: a 128-byte read of the random device adds 128 × 1000 = 128000, a
    // 4096-byte piece of netstat output 4096 × 10 = 40960.
    uint64_t credit = strstr(command, "urandom") ? urandom_credit : command_credit;
    bool source = false;
    hvSecretArray<piece_size> piece;
    size_t n;
    // Every piece goes into the pool whatever its size; only a piece of 20 bytes or more makes the
    // command count as a source. Standard error is merged into the pipe, so a failing command can
    // still give bytes.
    while ((n = fread(piece.data(), 1, piece.size(), pipe)) > 0) {
        hash_drbg_add_sample(drbg, piece.data(), n, n * credit);
        if (n >= min_source)
            source = true;
        else
            RAND_DEBUG("%s: seed is too short.", "rand_add_file");
    }
    fw_pclose(pipe);
    return source;
}

static bool add_external_source(drbg_st *drbg)
{
    hvSecretArray<hook_size> buf{};
    int n = rand__call_hook(buf.data(), buf.size());
    bool source = false;
    // A result outside 1 to 128 adds nothing; otherwise the whole zero-initialised 128-byte buffer
    // goes in, credited 100 for each of the n bytes the hook reported.
    if (n >= 1 && n <= hook_size) {
        hash_drbg_add_sample(drbg, buf.data(), buf.size(), static_cast<uint64_t>(n) * hook_credit);
        if (n >= min_source)
            source = true;
        else
            RAND_DEBUG("%s: seed is too short.", "rand_add_external_source");
    }
    return source;
}

void hvprng__use_entropy_commands(const char *const *list, size_t count)
{
    commands =
        list ? std::span<const char *const>(list, count) : std::span<const char *const>(system_commands);
}

void rand__collect_entropy(bool exit_on_failure)
{
    static const char who[] = "rand_collect_entropy";
    rand_thread &me = rand__thread();
    bool source = false;
    // With VELT_PACKAGE_CLASS set, the commands and their time samples are skipped, leaving only
    // the hook.
    if (getenv("VELT_PACKAGE_CLASS")) {
        RAND_DEBUG("%s: Linux emulator on VELT", who);
    } else {
        for (const char *command : commands) {
            if (add_command(me.drbg, command))
                source = true;
            add_time_sample(me.drbg);
        }
    }
    if (add_external_source(me.drbg))
        source = true;
    // Without a source, state-file mode falls back to one poll of the random devices; registry
    // mode has no fallback and, with exit_on_failure, ends the process.
    if (!source) {
        int rc = is_nexal() ? dev_urandom_poll() : -1;
        if (is_nexal())
            RAND_DEBUG("%s: dev_urandom_poll returned %d", who, rc == 0 ? 1 : rc);
        if (rc != 0) {
            RAND_DEBUG("%s: Failed to collect entropy from all sources.", who);
            if (exit_on_failure && !is_nexal())
                exit(1);
        }
    }
    // Set whether or not anything was found, so the next seed write stores this collection time.
    me.collection_pending = true;
    me.last_collection = time(nullptr);
}

// Reads exactly len bytes from a device, unbuffered.
static bool read_device(const char *device, unsigned char *buf, size_t len)
{
    int fd = open(device, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    while (len > 0) {
        ssize_t n = read(fd, buf, len);
        // A read returning zero or an error ends the loop, and the result is false unless all len
        // bytes came.
        if (n <= 0)
            break;
        buf += n;
        len -= static_cast<size_t>(n);
    }
    close(fd);
    return len == 0;
}

static bool use_urandom_only()
{
    const char *setting = getenv("NEXAL_URANDOM_SEED_PRNG");
    // Parsed with base 0, so "0x1" counts as set as well as "1"; a /dev/random that cannot be
    // opened also means /dev/urandom.
    if (setting && strtol(setting, nullptr, 0) != 0)
        return true;
    int fd = open("/dev/random", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    close(fd);
    return false;
}

// Registry mode serves an installer at a terminal: it says what it does and
// shows a short bar.
static void show_progress(bool quick)
{
    fputs("Automatically collecting random data to be used in\nvarious cryptographic operations.\n\n",
          stderr);
    // Only a poll that took at most a second draws the bar: 20 steps 100 ms apart, each printing
    // j+1 dots padded by 19-j spaces, so the bracket stays 20 wide.
    for (int j = 0; quick && j < 20; ++j) {
        fprintf(stderr, "\r    [%.*s%*s]  ", j + 1, "....................", 19 - j, "");
        fflush(stderr);
        usleep(100 * 1000);
    }
    fputs("\n\nAutomatic collection of random data is done.\n\n", stderr);
}

int dev_urandom_poll()
{
    static const char who[] = "dev_urandom_poll";
    time_t started = time(nullptr);
    const char *first = "/dev/random";
    if (use_urandom_only()) {
        RAND_DEBUG("%s: Using /dev/urandom instead of /dev/random.", who);
        first = "/dev/urandom";
    }
    hvSecretArray<poll_size> buf;
    // The 392-byte buffer holds a 12-byte header of process id, user id and start time, 20 bytes
    // from the first device and 392 − 12 − 20 = 360 from /dev/urandom.
    uint32_t header[3] = {static_cast<uint32_t>(getpid()), static_cast<uint32_t>(getuid()),
                          static_cast<uint32_t>(started)};
    memcpy(buf.data(), header, sizeof header);
    unsigned char *at = buf.data() + sizeof header;
    bool read_all =
        read_device(first, at, first_device_bytes) &&
        read_device("/dev/urandom", at + first_device_bytes, poll_size - sizeof header - first_device_bytes);
    int rc = -2;
    if (read_all) {
        // A seed that was not stored must not be marked as seeded.
        bool stored = fwrand_write_seed(buf.data(), poll_size, 0) == 0;
        // fwrand_write_seed mixes buf with the old seed's digest in place; -1 means the reads
        // worked but storing or marking failed, -2 that a device read fell short.
        rc = stored && (is_nexal() ? hvprng_nexal_set_initialized() : hvprng_set_initialized()) == 0 ? 0 : -1;
    } else {
        RAND_DEBUG("%s: cannot read the random devices", who);
    }
    if (rc == 0 && !is_nexal())
        show_progress(time(nullptr) - started <= 1);
    return rc;
}
