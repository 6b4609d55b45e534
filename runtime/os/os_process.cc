/*
 * Thin process services. It keeps a cached process id that hv_fork keeps current, and wraps
 * positional I/O, waitpid and sigprocmask. It also has limit helpers over RLIMIT_NOFILE and
 * records operating-system option bits in globals.
 */
#include "runtime/os/os_process.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "runtime/os/internal/os_options.h"
#include "runtime/os/internal/rt_debug.h"

// 0 means the id has not been read yet. A race on first use only stores the same getpid value
// twice.
static std::atomic<pid_t> unique_id{0};

unsigned hv_os__options;
int hv_os__reserved_fds = 256;

int get_std_handle(int handle)
{
    return handle;
}

pid_t hv_get_process_unique_id()
{
    pid_t id = unique_id.load(std::memory_order_relaxed);
    if (id == 0) {
        id = getpid();
        unique_id.store(id, std::memory_order_relaxed);
    }
    return id;
}

pid_t hv_fork()
{
    pid_t pid = fork();
    if (pid == 0)
        unique_id.store(getpid(), std::memory_order_relaxed);
    return pid;
}

ssize_t hv_pread(int fd, void *buf, size_t count, off_t offset)
{
    return pread(fd, buf, count, offset);
}

ssize_t hv_pwrite(int fd, const void *buf, size_t count, off_t offset)
{
    return pwrite(fd, buf, count, offset);
}

pid_t hv_waitpid(pid_t pid, int *status, int options)
{
    return waitpid(pid, status, options);
}

int get_file_limit(int *count)
{
    struct rlimit rl;
    if (count == nullptr)
        return -1;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) {
        RT_ERROR(-1, "get_file_limit: getrlimit");
        return -1;
    }
    *count = static_cast<int>(rl.rlim_cur);
    return 0;
}

int raise_file_limit()
{
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) {
        RT_ERROR(-1, "raise_file_limit: getrlimit");
        return -1;
    }
    // The soft limit is raised to the hard one, and the new soft value is returned, for example
    // 4096 when the hard limit is 4096.
    rl.rlim_cur = rl.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &rl) != 0) {
        RT_ERROR(-1, "raise_file_limit: setrlimit");
        return -1;
    }
    return static_cast<int>(rl.rlim_cur);
}

int set_file_limit(int count)
{
    struct rlimit rl;
    // Both the soft and the hard limit become count. A process without privilege cannot raise a
    // lowered hard limit again.
    rl.rlim_cur = static_cast<rlim_t>(count);
    rl.rlim_max = static_cast<rlim_t>(count);
    // Short-circuit evaluation tests for a negative count before setrlimit, so a negative count is
    // never applied.
    if (count < 0 || setrlimit(RLIMIT_NOFILE, &rl) != 0) {
        RT_ERROR(-1, "set_file_limit: setrlimit failed");
        return -1;
    }
    return 0;
}

int HvOsOptionSet(unsigned option, const int *value)
{
    if (option != HV_OS_OPT_RESERVE_FDS) {
        RT_DEBUG(0, "HvOsOptionSet: bad option 0x%x", option);
        return 0;
    }
    if (value != nullptr) {
        int wanted = *value;
        // Values above 256 are capped: asking for 300 records 256 and logs both numbers. A null
        // value keeps the previous count but still sets the bit.
        hv_os__reserved_fds = wanted > 256 ? 256 : wanted;
        if (wanted > 256)
            RT_DEBUG(0, "HvOsOptionSet: reserving %d and not %d as requested", hv_os__reserved_fds, wanted);
    }
    hv_os__options |= HV_OS_OPT_RESERVE_FDS;
    return 1;
}

int HvOsOptionReset(unsigned bits)
{
    // Clears whichever bits are given, known or not, and always reports success.
    hv_os__options &= ~bits;
    return 1;
}

int fwgetsignal(int sig, void (**handler)(int), int *flags)
{
    struct sigaction sa;
    // With a null new action, sigaction only queries and leaves the disposition unchanged.
    if (sigaction(sig, nullptr, &sa) != 0)
        return -1;
    if (handler != nullptr)
        *handler = sa.sa_handler;
    if (flags != nullptr)
        *flags = sa.sa_flags;
    return 0;
}

int fwsigblock(const sigset_t *set, sigset_t *old)
{
    return sigprocmask(SIG_BLOCK, set, old);
}

int fwsigunblock(const sigset_t *set, sigset_t *old)
{
    return sigprocmask(SIG_UNBLOCK, set, old);
}

int fwsigsetmask(const sigset_t *set, sigset_t *old)
{
    return sigprocmask(SIG_SETMASK, set, old);
}
