// The per-thread client of the offload daemon: each thread starts a daemon
// of its own, connects to it with bounded retries and closes it at thread
// exit or after any failed exchange.
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/viru/internal/viru_int.h"
#include "crypto/viru/viru.h"
#include "runtime/net/sockets.h"
#include "runtime/proc/hvproc.h"
#include "runtime/thread/mt_mutex.h"
#include "runtime/thread/mt_thread.h"

namespace {

// A restart waits this long after the last change; connects are this far
// apart; a daemon that accepts nothing this long after its start is given up.
constexpr uint32_t restart_after_ms = 15000;
constexpr uint32_t connect_every_ms = 100;
constexpr uint32_t connect_for_ms = 10000;
constexpr uint32_t max_attempts = 101;
// What a time that went backwards counts as.
constexpr uint32_t backwards_ms = 100000000;
constexpr size_t max_cmd = 511;

struct viru_thread_t {
    uint32_t state;
    int fd;
    timeval changed;
    timeval started;
    char *name;
    uint32_t attempts;
    uint32_t random_level;
    // The daemon this thread started and has not reaped yet, or 0.
    pid_t pid;
};

// Trivially destructible, so it stays usable while the thread-exit calls
// run.
thread_local viru_thread_t me = {VIRU_STATE_INITIAL, -1, {0, 0}, {0, 0}, nullptr, 0, 0, 0};

std::atomic<viru__clock_fn> clock_fn{nullptr};
// Shared by every thread; changed only inside the process-wide critical
// section.
unsigned int name_counter;

void now(timeval *tv)
{
    viru__clock_fn fn = clock_fn.load();
    if (fn)
        fn(tv);
    else
        gettimeofday(tv, nullptr);
}

// Milliseconds from `from` to now.
uint32_t elapsed_ms(const timeval &from)
{
    timeval tv;
    now(&tv);
    int64_t ms = (static_cast<int64_t>(tv.tv_sec) - from.tv_sec) * 1000 + (tv.tv_usec - from.tv_usec) / 1000;
    if (ms < 0) {
        VIRU_DEBUG("%s time went backwards?! returning %u", "viru_elapsed_ms", backwards_ms);
        return backwards_ms;
    }
    return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}

void set_state(uint32_t state, const char *by)
{
    timeval tv;
    now(&tv);
    VIRU_DEBUG("%s: state changed by %s from %d to %d, time now is %d.%d", "viru_set_state", by,
               static_cast<int>(me.state), static_cast<int>(state), static_cast<int>(tv.tv_sec),
               static_cast<int>(tv.tv_usec));
    me.state = state;
    me.changed = tv;
}

// Ends the daemon this thread started: a child that is still ours is killed
// and reaped, so a restart never leaves the previous one running. One that
// is no longer our child (reaped elsewhere) is left alone, as its pid may
// already name another process.
void reap_daemon()
{
    pid_t pid = me.pid;
    me.pid = 0;
    if (pid <= 0)
        return;
    int status;
    pid_t got;
    while ((got = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got != 0)
        return;
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

int close_at_exit(void *)
{
    viru_close("thread exit");
    return 0;
}

// The thread's socket name, made once until the client closes.
int set_uds_name()
{
    static const char who[] = "set_uds_name";
    if (me.name)
        return 0;
    MtBeginCS();
    unsigned int counter = ++name_counter;
    MtEndCS();
    char name[108];
    snprintf(name, sizeof name, "/hv/viru_%u_%u_%u", static_cast<unsigned>(getpid()),
             static_cast<unsigned>(syscall(SYS_gettid)), counter);
    me.name = strdup(name);
    if (!me.name) {
        VIRU_ERROR("%s: strdup failed for string '%s'", who, name);
        return -1;
    }
    return 0;
}

void viru_start_process()
{
    static const char who[] = "viru_start_process";
    if (me.state != VIRU_STATE_INITIAL) {
        uint32_t ms = elapsed_ms(me.changed);
        if (ms < restart_after_ms) {
            VIRU_DEBUG("%s: state %u, %u msec passed since state change. will not start process now.", who,
                       me.state, ms);
            return;
        }
    }
    set_state(VIRU_STATE_STARTING, who);
    reap_daemon();
    char path[max_cmd + 1];
    if (set_uds_name() != 0 || viru__zodar_path(path, sizeof path) != 0)
        return;
    char cmd[max_cmd + 1];
    int n = snprintf(cmd, sizeof cmd, "%s %s", path, me.name);
    if (n < 0 || static_cast<size_t>(n) > max_cmd) {
        VIRU_ERROR("%s: command for '%s' is longer than %zu characters", who, path, max_cmd);
        return;
    }
    VIRU_DEBUG("%s: complete cmd is '%s'", who, cmd);
    pid_t pid = 0;
    // The daemon gets none of this process's descriptors.
    if (!HvSystemEx(cmd, &pid, HV_PROC_CLOSE_FDS) || pid <= 0) {
        VIRU_ERROR("%s: HvSystemEx failed to exec cmd '%s'", who, cmd);
        return;
    }
    VIRU_DEBUG("%s: process %s started successfully, pid %zu", who, path, static_cast<size_t>(pid));
    me.pid = pid;
    set_state(VIRU_STATE_STARTED, who);
    me.started = me.changed;
}

// The socket name is predictable, so anyone could listen on it first: the
// connection counts only when its peer is the daemon this thread started,
// running as this process's user.
bool peer_is_our_daemon(int fd)
{
    static const char who[] = "viru_connect";
    ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        VIRU_ERROR("%s: cannot read the peer of fd %d. errno %d", who, fd, errno);
        return false;
    }
    if (cred.pid != me.pid || cred.uid != geteuid()) {
        VIRU_ERROR("%s: peer of fd %d is pid %d uid %u, not the daemon started as pid %d uid %u", who, fd,
                   static_cast<int>(cred.pid), static_cast<unsigned>(cred.uid), static_cast<int>(me.pid),
                   static_cast<unsigned>(geteuid()));
        return false;
    }
    return true;
}

void viru_connect()
{
    static const char who[] = "viru_connect";
    uint32_t ms = elapsed_ms(me.changed);
    if (ms < connect_every_ms) {
        VIRU_DEBUG("%s: connect attempt #%u - %u msec passed since last connect attempt. not connecting", who,
                   me.attempts, ms);
        return;
    }
    if (me.attempts >= max_attempts) {
        VIRU_ERROR("%s: attempted to connect %u times, giving up", who, me.attempts);
        viru_close(who);
        return;
    }
    set_state(VIRU_STATE_CONNECTING, who);
    uint32_t attempt = ++me.attempts;
    // Non-blocking, so that a response can be waited for with a time-out.
    int fd = me.name
                 ? fw_get_connected_unix(me.name, FW_UNIX_ABSTRACT | FW_UNIX_NONBLOCK, SOCK_STREAM, nullptr)
                 : -1;
    if (fd >= 0 && !peer_is_our_daemon(fd)) {
        close(fd);
        viru_close(who);
        return;
    }
    if (fd >= 0) {
        VIRU_DEBUG("%s: attempt %u succeeded. opened fd %d to socket %s", who, attempt, fd, me.name);
        me.fd = fd;
        set_state(VIRU_STATE_CONNECTED, who);
        return;
    }
    uint32_t since_start = elapsed_ms(me.started);
    if (since_start > connect_for_ms) {
        VIRU_ERROR("%s: attempt %u failed, %u msec since process start, calling viru_close", who, attempt,
                   since_start);
        viru_close(who);
    } else {
        VIRU_DEBUG("%s: attempt %u failed, %u msec since process start, will retry later", who, attempt,
                   since_start);
    }
}

} // namespace

int viru__state_machine()
{
    static const char who[] = "viru_state_machine";
    switch (me.state) {
    case VIRU_STATE_CONNECTED:
        return 0;
    case VIRU_STATE_INITIAL:
        set_state(VIRU_STATE_INITIAL, who);
        if (MtThreadSchedOnExit(close_at_exit, nullptr) != 0)
            VIRU_ERROR("%s: cannot register the close at thread exit", who);
        [[fallthrough]];
    case VIRU_STATE_STARTING:
    case VIRU_STATE_CLOSED:
        viru_start_process();
        if (me.state != VIRU_STATE_STARTED)
            return -1;
        [[fallthrough]];
    case VIRU_STATE_STARTED:
    case VIRU_STATE_CONNECTING:
        viru_connect();
        return me.state == VIRU_STATE_CONNECTED ? 0 : -1;
    default:
        VIRU_ERROR("%s: something went wrong. in state %d after all calls", who, static_cast<int>(me.state));
        viru_close(who);
        return -1;
    }
}

void viru_close(const char *caller)
{
    VIRU_DEBUG("%s: called from %s", "viru_close", caller ? caller : "(null)");
    if (me.fd >= 0)
        close(me.fd);
    me.fd = -1;
    free(me.name);
    me.name = nullptr;
    me.attempts = 0;
    me.random_level = 0;
    reap_daemon();
    set_state(VIRU_STATE_CLOSED, "viru_close");
}

int viru__fd()
{
    return me.fd;
}

uint32_t viru__random_level()
{
    return me.random_level;
}

void viru__set_random_level(uint32_t level)
{
    me.random_level = level;
}

void viru__set_clock(viru__clock_fn fn)
{
    clock_fn.store(fn);
}

uint32_t viru__state()
{
    return me.state;
}

const char *viru__socket_name()
{
    return me.name;
}

pid_t viru__daemon_pid()
{
    return me.pid;
}

void viru__reset_thread()
{
    viru_close("viru__reset_thread");
    me.state = VIRU_STATE_INITIAL;
    me.changed = {0, 0};
    me.started = {0, 0};
}

void viru__adopt_fd(int fd)
{
    me.fd = fd;
    me.state = VIRU_STATE_CONNECTED;
}
