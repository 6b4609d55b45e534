// Shared set-up of the connection tests: an environment, a socket pair or a
// loopback TCP pair, and a loop runner that gives up after a deadline so a
// missing event fails the test instead of hanging it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "runtime/conn/fwasync.h"
#include "runtime/loop/events.h"

class FwasyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = fwd_env_init();
        ASSERT_NE(env, nullptr);
        T_event_register_pre_poll_handler_e(env, pre_poll, this);
    }
    void TearDown() override
    {
        // Let scheduled teardowns run before the environment goes.
        run_turns(3);
        for (int fd : fds)
            close(fd);
        fwd_env_destroy(env);
    }

    // A connected non-blocking socket pair: [0] for the connection, [1] the
    // test's own end.
    void make_pair(int sv[2])
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        fcntl(sv[0], F_SETFL, O_NONBLOCK);
        fds.push_back(sv[1]);
    }

    // A connection of env on [0] of a socket pair from make_pair, [1] the
    // test's own end.
    FwConn *open_conn(int sv[2])
    {
        make_pair(sv);
        FwConn *c = fwasync_new_conn_e(env, sv[0]);
        EXPECT_NE(c, nullptr);
        return c;
    }

    // A connection of env on [0] of a record-preserving pair (each write
    // arrives as one record), [1] the test's own end.
    FwConn *open_record_conn(int sv[2])
    {
        signal(SIGPIPE, SIG_IGN);
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
        fcntl(sv[0], F_SETFL, O_NONBLOCK);
        fds.push_back(sv[1]);
        FwConn *c = fwasync_new_conn_e(env, sv[0]);
        EXPECT_NE(c, nullptr);
        return c;
    }

    static constexpr int kTickMs = 20;
    static void tick(void *) {}
    static void nothing(void *) {}

    // Once the awaited state is reached the turn's wait becomes a poll, so the
    // runner sees it without waiting for its deadline.
    static void pre_poll(void *self)
    {
        FwasyncTest *t = static_cast<FwasyncTest *>(self);
        if (t->awaited && (*t->awaited)())
            T_event_sched_e(t->awaited_env, 0, nothing, nullptr);
    }

    // Runs the loop of env (or of another environment whose pre-poll hook is
    // pre_poll) until done() or the deadline; false on time-out. A wait that
    // succeeds ends as soon as done() holds, so the long default deadline
    // only keeps a loaded machine from failing a slow handshake.
    bool run_until(const std::function<bool()> &done, int ms = 30000, fwd_env *on = nullptr)
    {
        fwd_env *e = on ? on : env;
        awaited = &done;
        awaited_env = e;
        // A periodic tick bounds every wait: a one-shot deadline that fell
        // due before the wait would leave nothing scheduled, and the turn
        // would then wait on the sockets alone.
        T_event_periodic_sched_e(e, kTickMs, tick, this);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < end)
            if (T_event_mainloop_iter(e) < 0)
                break;
        T_event_desched_e(e, tick, this);
        T_event_desched_e(e, nothing, nullptr);
        awaited = nullptr;
        return done();
    }

    void run_turns(int n)
    {
        T_event_periodic_sched_e(env, kTickMs, tick, this);
        for (int i = 0; i < n; i++)
            T_event_mainloop_iter(env);
        T_event_desched_e(env, tick, this);
    }

    // Reads n bytes from the test's end, giving up after 5 s without input so
    // that bytes the connection never sent fail the test instead of hanging it.
    static std::string read_all(int fd, size_t n)
    {
        std::string out;
        char buf[4096];
        while (out.size() < n) {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0)
                break;
            ssize_t k = read(fd, buf, std::min(sizeof(buf), n - out.size()));
            if (k <= 0)
                break;
            out.append(buf, size_t(k));
        }
        return out;
    }

    fwd_env *env = nullptr;
    std::vector<int> fds;
    const std::function<bool()> *awaited = nullptr;
    fwd_env *awaited_env = nullptr;
};

// The lowest free descriptor number: a descriptor a call closed again shows
// up here.
inline int lowest_free_fd()
{
    int fd = dup(0);
    close(fd);
    return fd;
}

// Whatever the descriptor holds now, without waiting.
inline std::string read_all_nonblock(int fd)
{
    std::string out;
    char buf[65536];
    ssize_t k;
    while ((k = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
        out.append(buf, size_t(k));
    return out;
}
