// The event loop of the secure channel's fuzz targets: one environment for
// the process, every turn only polls, and a socket pair whose far end the
// target writes the peer's bytes to.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include "base/debug/debug.h"
#include "runtime/loop/events.h"

inline int fuzz_quiet(const char *, void *)
{
    return 0;
}

inline void fuzz_nothing(void *) {}

inline fwd_env *fuzz_env()
{
    static fwd_env *env = nullptr;
    if (!env) {
        fw_seterrorfunc(fuzz_quiet, nullptr);
        env = fwd_env_init();
        T_event_register_pre_poll_handler_e(
            env, [](void *) { T_event_sched_e(fuzz_env(), 0, fuzz_nothing, nullptr); }, nullptr);
    }
    return env;
}

// A connected pair: sv[0] non-blocking for the connection, sv[1] the peer.
inline void fuzz_pair(int sv[2])
{
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        std::abort();
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
}

// Writes the peer's bytes and ends its output; the connection sees them and
// then the end of its input.
inline void fuzz_feed(int fd, const std::string &bytes)
{
    if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        std::abort();
    shutdown(fd, SHUT_WR);
}

// Turns the loop until done(); false when it never came.
inline bool fuzz_turn_until(const std::function<bool()> &done)
{
    for (int turns = 0; turns < 10000; ++turns) {
        if (done())
            return true;
        if (T_event_mainloop_iter(fuzz_env()) < 0)
            return false;
    }
    return done();
}

// Connects the blocking socket; 0 or -1. A signal, such as the fuzzer's
// watchdog, may interrupt connect(); the connection then goes on without
// it, so wait until the socket is writable and take its outcome.
inline int fuzz_connect(int fd, const sockaddr *addr, socklen_t len)
{
    if (connect(fd, addr, len) == 0)
        return 0;
    if (errno != EINTR)
        return -1;
    pollfd p = {fd, POLLOUT, 0};
    int ready;
    while ((ready = poll(&p, 1, -1)) < 0 && errno == EINTR) {
    }
    int error = 0;
    socklen_t n = sizeof error;
    if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &n) < 0 || error != 0)
        return -1;
    return 0;
}

// accept(), again whenever a signal interrupts it.
inline int fuzz_accept(int lfd)
{
    int fd;
    while ((fd = accept(lfd, nullptr, nullptr)) < 0 && errno == EINTR) {
    }
    return fd;
}
