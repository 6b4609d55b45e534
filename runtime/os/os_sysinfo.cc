/*
 * Answers small system questions from the proc root, sysconf and the kernel random device. It also
 * reads environment switches: the memory-mapped database choice, cached after its first decision,
 * and a debug switch with an optional pause.
 */
#include "runtime/os/os_sysinfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/os/internal/os_root.h"
#include "runtime/os/internal/rt_debug.h"
#include "runtime/os/os_init.h"

static int use_mmap = -1;

int HvGetProcessorCount(int *count)
{
    std::string path = std::string(hv__proc_root()) + "/cpuinfo";
    FILE *f = fopen(path.c_str(), "re");
    if (f == nullptr)
        return 0;
    int n = 0;
    char line[512];
    bool line_start = true;
    // Only a chunk that begins a line may count. A line longer than 511 characters arrives in
    // several chunks, and line_start stays false until a chunk ends with its newline.
    while (fgets(line, sizeof(line), f) != nullptr) {
        if (line_start && strncmp(line, "processor", 9) == 0)
            ++n;
        line_start = strchr(line, '\n') != nullptr;
    }
    fclose(f);
    if (count != nullptr)
        *count = n;
    // Returns 1 whenever the file opened, even if no processor lines were found.
    return 1;
}

int HvGetPageSize(int *size)
{
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return 0;
    if (size != nullptr)
        *size = static_cast<int>(page);
    return 1;
}

int hv_get_random_bytes(void *buffer, int length)
{
    static const char fn[] = "hv_get_random_bytes";
    static const char device[] = "/dev/urandom";
    int fd = open(device, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        RT_DEBUG(-1, "%s: failed to open %s\n", fn, device);
        return -1;
    }
    int got = 0;
    while (got < length) {
        ssize_t n = read(fd, static_cast<char *>(buffer) + got, static_cast<size_t>(length - got));
        // Short reads are continued and a signal retries. An error or end of file stops the loop,
        // keeping what was read so far.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<int>(n);
    }
    close(fd);
    if (got < length) {
        RT_DEBUG(0, "%s: failed to read %d bytes from %s. Got only %d bytes\n", fn, length, device, got);
        return -1;
    }
    return 0;
}

int fw_use_mmap()
{
    // Decided on the first call. FW_NDB_FILE forces 0 over FW_NDB_MMAP, and without either, mmap
    // is used unless the leak check is on.
    if (use_mmap < 0) {
        if (getenv("FW_NDB_FILE") != nullptr) {
            use_mmap = 0;
        } else if (getenv("FW_NDB_MMAP") != nullptr) {
            use_mmap = 1;
        } else {
            use_mmap = purify_is_running() ? 0 : 1;
        }
    }
    return use_mmap;
}

int check_env_debug(const char *name)
{
    const char *value = name != nullptr ? getenv(name) : nullptr;
    if (value == nullptr)
        return 0;
    dodebugprt = 1;
    // With FW_BREAKPOINT also set, a value such as "30" pauses for 30 seconds. A non-numeric value
    // gives 0 and no pause.
    int seconds = atoi(value);
    if (getenv("FW_BREAKPOINT") != nullptr && seconds > 0)
        sleep(static_cast<unsigned>(seconds));
    return 1;
}

void fw_convert_path(char *path)
{
    if (path == nullptr)
        return;
    RT_DEBUG(0, "fw_convert_path: %s", path);
    // Backslashes become slashes in place, so "a\b\c" turns into "a/b/c".
    for (char *p = path; *p != '\0'; ++p) {
        if (*p == '\\')
            *p = '/';
    }
}
