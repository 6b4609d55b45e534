// Socket-call wrappers, socket settings, the one-descriptor wait and the
// routing context of sockets and processes.
#include "runtime/net/sockets.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "runtime/net/internal/net_debug.h"
#include "runtime/os/internal/os_root.h"
#include "runtime/os/os_vs_ctx.h"

// Socket-level options of kernels with context routing.
static const int SO_ROUTING_CTX = 35;
// Every use of these options is behind hv_os_vrf_support(), so a kernel without context routing
// never sees them in a setsockopt or getsockopt call.
static const int SO_ROUTING_ANY_CTX = 37;

// None of these wrappers retries on EINTR or rewrites errno, so callers see exactly what the
// system call left.
int SkSocket(int family, int type, int protocol)
{
    return socket(family, type, protocol);
}
int SkConnect(int fd, const struct sockaddr *addr, socklen_t len)
{
    return connect(fd, addr, len);
}
int SkAccept(int fd, struct sockaddr *addr, socklen_t *len)
{
    return accept(fd, addr, len);
}
ssize_t SkRead(int fd, void *buf, size_t len)
{
    return read(fd, buf, len);
}
ssize_t SkWrite(int fd, const void *buf, size_t len)
{
    return write(fd, buf, len);
}
int SkClose(int fd)
{
    return close(fd);
}
int SkSelect(int count, fd_set *rd, fd_set *wr, fd_set *ex, struct timeval *timeout)
{
    return select(count, rd, wr, ex, timeout);
}
int SkIoctl(int fd, unsigned long request, void *arg)
{
    return ioctl(fd, request, arg);
}
int SkFcntl(int fd, int cmd, long arg)
{
    return fcntl(fd, cmd, arg);
}
// errno is per thread, so SkError and SkSetError read and set only the calling thread's value.
int SkError()
{
    return errno;
}
void SkSetError(int value)
{
    errno = value;
}

int SkSetSendSize(int fd, int bytes)
{
    return setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}
int SkSetReceiveSize(int fd, int bytes)
{
    return setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// A getsockopt failure and an unset value both come back as -1, so callers cannot tell them apart.
static int get_size(int fd, int option)
{
    int bytes = -1;
    socklen_t len = sizeof bytes;
    if (getsockopt(fd, SOL_SOCKET, option, &bytes, &len) < 0)
        return -1;
    return bytes;
}

int SkGetSendSize(int fd)
{
    return get_size(fd, SO_SNDBUF);
}
int SkGetReceiveSize(int fd)
{
    return get_size(fd, SO_RCVBUF);
}

int SkSetTCP_NODELAY(int fd, int value)
{
    int rc = setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
    if (rc < 0)
        NET_DEBUG_ERRNO("SkSetTCP_NODELAY: fd=%d", fd);
    return rc;
}

// A return of 0 means nothing is queued, not failure; only a failed ioctl gives -1.
int SkBytesToRead(int fd)
{
    int bytes = 0;
    if (ioctl(fd, FIONREAD, &bytes) < 0)
        return -1;
    return bytes;
}

int SkSetNonBlock(int fd)
{
    return fcntl(fd, F_SETFL, O_NONBLOCK) < 0 ? 0 : 1;
}

int SkSetBlock(int fd)
{
    // Read, modify and write, so flags other than O_NONBLOCK survive.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
        return 0;
    return 1;
}

// A monotonic clock, so a wall-clock change cannot stretch or cut a wait. For example, 2 s and
// 500000000 ns gives 2500.
static long long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// poll(2) rather than select(2): a descriptor set holds descriptors below
// 1024 only, and a busy daemon may well hold higher ones.
int SkWaitOnFd(int fd, int dir, const struct timeval *timeout)
{
    long long deadline = -1;
    if (timeout) {
        // Microseconds round up, so a positive timeout never becomes a zero-length poll: {1 s, 500
        // us} gives 1001 ms, and {0, 1 us} gives 1 ms. A negative total is treated as 0, which
        // polls once.
        long long ms = (long long)timeout->tv_sec * 1000 + (timeout->tv_usec + 999) / 1000;
        deadline = now_ms() + (ms < 0 ? 0 : ms);
    }
    pollfd p = {fd, short(dir ? POLLOUT : POLLIN), 0};
    for (;;) {
        int wait_ms = -1;
        if (deadline >= 0) {
            // The time left is measured again on each pass, so a poll restarted after EINTR waits
            // only for what remains of the original deadline.
            long long left = deadline - now_ms();
            // poll takes an int of milliseconds, so a very long wait is clamped to INT_MAX.
            wait_ms = left <= 0 ? 0 : left > INT_MAX ? INT_MAX : int(left);
            NET_DEBUG("SkWaitOnFd: waiting on %d (%5d.%03d secs). dir= %d", fd, wait_ms / 1000,
                      wait_ms % 1000, dir);
        } else {
            NET_DEBUG("SkWaitOnFd: waiting on %d (no time-out). dir= %d", fd, dir);
        }
        int rc = poll(&p, 1, wait_ms);
        if (rc < 0 && errno == EINTR)
            continue;
        // rc is 0 on time-out and -1 on a real failure, with errno set by poll.
        if (rc <= 0)
            return rc;
        // POLLNVAL means fd is not an open descriptor; it is reported as EBADF rather than as
        // readiness.
        if (p.revents & POLLNVAL) {
            errno = EBADF;
            return -1;
        }
        return dir ? rc : SkBytesToRead(fd);
    }
}

int SkSetVRAny(int fd)
{
    if (!hv_os_vrf_support())
        return 0;
    int one = 1;
    return setsockopt(fd, SOL_SOCKET, SO_ROUTING_ANY_CTX, &one, sizeof one);
}

int SkGetVR(int fd, int *ctx)
{
    *ctx = 0;
    if (!hv_os_vrf_support())
        return 0;
    socklen_t len = sizeof *ctx;
    return getsockopt(fd, SOL_SOCKET, SO_ROUTING_CTX, ctx, &len);
}

// Without context routing only the global context 0 exists.
static int global_context_only(unsigned ctx)
{
    if (ctx == 0)
        return 0;
    errno = EOPNOTSUPP;
    return -1;
}

// Without support, only 0 succeeds. SkSetVR(fd, 3) fails with EOPNOTSUPP, and so does SkSetVR(fd,
// -1), since -1 becomes 4294967295 as unsigned.
int SkSetVR(int fd, int ctx)
{
    if (!hv_os_vrf_support())
        return global_context_only(unsigned(ctx));
    // Asking for the context the process already runs in returns 0 without touching the socket.
    if (unsigned(ctx) == hv_get_current_ctx_id())
        return 0;
    if (ctx == -1)
        return SkSetVRAny(fd);
    return setsockopt(fd, SOL_SOCKET, SO_ROUTING_CTX, &ctx, sizeof ctx);
}

// "<proc>/<pid>/vrf": the routing context of a process as decimal text.
static bool vrf_path(char *path, size_t size, pid_t pid)
{
    int n = std::snprintf(path, size, "%s/%u/vrf", hv__proc_root(), unsigned(pid));
    // If n is at least size, the path was truncated, and the call fails rather than open the wrong
    // file.
    return n > 0 && size_t(n) < size;
}

int SkGetProcPidVR(pid_t pid, unsigned *ctx)
{
    *ctx = 0;
    if (!hv_os_vrf_support())
        return 0;
    char path[1024];
    if (!vrf_path(path, sizeof path, pid))
        return -1;
    FILE *f = std::fopen(path, "r");
    if (f == nullptr)
        return -1;
    int n = std::fscanf(f, "%u", ctx);
    std::fclose(f);
    return n == 1 ? 0 : -1;
}

int SkGetProcVR(unsigned *ctx)
{
    return SkGetProcPidVR(getpid(), ctx);
}

int SkSetProcPidVR(pid_t pid, unsigned ctx)
{
    if (!hv_os_vrf_support())
        return global_context_only(ctx);
    // 31 bytes hold any unsigned value: at most 10 digits, the newline and the NUL.
    char text[31], path[1024];
    int len = std::snprintf(text, sizeof text, "%u\n", ctx);
    if (len < 0 || size_t(len) >= sizeof text || !vrf_path(path, sizeof path, pid))
        return -1;
    int fd = open(path, O_WRONLY);
    if (fd < 0)
        return -1;
    // len + 1 bytes includes the NUL after the newline. For example, ctx 7 gives the text "7\n"
    // with len 2, and 3 bytes are written; any short write makes the call return -1.
    ssize_t written = write(fd, text, size_t(len) + 1);
    close(fd);
    return written == len + 1 ? 0 : -1;
}

int SkSetProcVR(unsigned ctx)
{
    return SkSetProcPidVR(getpid(), ctx);
}
