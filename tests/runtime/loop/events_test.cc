// Loop semantics, run once per wait back end, each case in a child process
// of its own that picks its back end before anything else.
#include "runtime/loop/events.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/debug/debug.h"
#include "runtime/loop/internal/events_backend.h"
#include "support/loop_child.h"

namespace {

// Names appended by Log in the order the calls ran; each case that checks it clears it first.
std::vector<std::string> g_log;

void Log(void *name)
{
    g_log.push_back(static_cast<const char *>(name));
}

// A connected Unix stream pair: a byte written into fd[1] makes fd[0] readable until it is read.
struct Pair {
    int fd[2];
    Pair() { socketpair(AF_UNIX, SOCK_STREAM, 0, fd); }
    ~Pair()
    {
        close(fd[0]);
        close(fd[1]);
    }
};

// The counter is static because the callback is a captureless lambda passed as a plain function;
// it is reset on each call.
int CountSched(fwd_env *env)
{
    static int n;
    n = 0;
    T_iter_sched_events(env, [](T_sched_event *, double) { n++; });
    return n;
}

// Only events not marked deleted are counted, so entries the loop still holds after a deletion do
// not show.
int CountIo(fwd_env *env)
{
    static int n;
    n = 0;
    T_iter_io_events(env, [](T_io_event *e) { n += !e->deleted; });
    return n;
}

// The parameter selects the wait back end, 0 for select and 1 for epoll; each body gets a fresh
// environment in its own child process and the environment is destroyed after the body returns.
class EventLoop : public ::testing::TestWithParam<int> {
protected:
    void Run(const std::function<void(fwd_env *)> &body)
    {
        RunInChild(GetParam(), [&] {
            fwd_env *env = fwd_env_init();
            ASSERT_NE(env, nullptr);
            body(env);
            fwd_env_destroy(env);
        });
    }
};

TEST_P(EventLoop, EmptyEnvironmentReturnsAtOnce)
{
    Run([](fwd_env *env) {
        // With nothing registered, a turn ends at once and the poll reports no wait.
        EXPECT_EQ(T_event_mainloop_iter(env), 0);
        EXPECT_EQ(T_event_poll(env), 0.0);
        Pair p;
        T_event_set_socket_e(
            env, p.fd[0], [](int, void *) { return 0; }, nullptr);
        T_event_suspend_socket_e(env, p.fd[0]);
        EXPECT_EQ(T_event_mainloop_iter(env), 0) << "only a suspended event";
        T_event_resume_socket_e(env, p.fd[0]);
        T_event_del_socket_e(env, p.fd[0]);
        // After the only event is deleted, the full loop returns 0 at once.
        EXPECT_EQ(T_event_mainloop_e(env), 0);

        // Resuming an event that was deleted while suspended does not watch
        // the descriptor again (it is readable here, so a wrong wait returns).
        ASSERT_EQ(write(p.fd[1], "x", 1), 1);
        T_event_set_socket_e(
            env, p.fd[0], [](int, void *) { return 0; }, nullptr);
        T_event_suspend_socket_e(env, p.fd[0]);
        T_event_del_socket_e(env, p.fd[0]);
        T_event_resume_socket_e(env, p.fd[0]);
        EXPECT_EQ(T_event_mainloop_iter(env), 0) << "resumed after deletion";
    });
}

TEST_P(EventLoop, DueCallsRunInDueOrder)
{
    Run([](fwd_env *env) {
        static char a[] = "a", b[] = "b", c[] = "c", d[] = "d";
        g_log.clear();
        // Scheduled out of order; they run by due time, and the loop returns 0 once none is left.
        T_event_sched_e(env, 300, Log, d);
        T_event_sched_e(env, 0, Log, a);
        T_event_sched_e(env, 200, Log, c);
        T_event_sched_e(env, 100, Log, b);
        EXPECT_EQ(T_event_mainloop_e(env), 0);
        EXPECT_EQ(g_log, (std::vector<std::string>{"a", "b", "c", "d"}));
    });
}

// The first half of a turn: the time the wait would take, 0.0 when nothing
// is scheduled; a pre-poll hook that schedules a call is taken into account.
TEST_P(EventLoop, PollGivesTheWaitTime)
{
    Run([](fwd_env *env) {
        EXPECT_EQ(T_event_poll(env), 0.0);
        // Due in 10000 ms; the reported wait lies between half that and the full delay, with a
        // small allowance for rounding.
        T_event_sched_e(env, 10000, Log, nullptr);
        double wait = T_event_poll(env);
        EXPECT_GT(wait, 5000.0);
        EXPECT_LE(wait, 10000.000001);
        // Removed so that the pre-poll case starts with nothing scheduled.
        T_event_desched_e(env, Log, nullptr);
        // Static because the hook is a captureless lambda and cannot capture env.
        static fwd_env *e;
        e = env;
        T_event_register_pre_poll_handler_e(
            env, [](void *) { T_event_sched_e(e, 0, Log, nullptr); }, nullptr);
        // A call due at once gives 0.000001, not 0.0, so "poll without waiting" stays distinct
        // from "nothing scheduled".
        EXPECT_EQ(T_event_poll(env), 0.000001) << "due at once: an immediate poll";
    });
}

// Due times come from the monotonic clock, so that a step of the wall clock
// neither delays nor hurries them.
TEST_P(EventLoop, DueTimesFollowTheMonotonicClock)
{
    Run([](fwd_env *env) {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        static double before;
        // The monotonic time in milliseconds, the unit the schedule uses; the due time must fall
        // 60000 to 120000 ms after it.
        before = ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
        T_event_sched_e(env, 60000, Log, nullptr);
        T_iter_sched_events(env, [](T_sched_event *, double due) {
            EXPECT_GE(due, before + 60000);
            EXPECT_LT(due, before + 120000);
        });
    });
}

TEST_P(EventLoop, DeschedAndReschedResults)
{
    Run([](fwd_env *env) {
        static char x[] = "x", y[] = "y";
        g_log.clear();
        // The result is the number of entries removed, so 0 means nothing matched.
        EXPECT_EQ(T_event_desched_e(env, Log, x), 0) << "nothing scheduled";
        T_event_sched_e(env, 0, Log, x);
        T_event_sched_e(env, 0, Log, x);
        // The second schedule of the same pair updates the one entry instead of adding another.
        EXPECT_EQ(CountSched(env), 1) << "one entry per (function, opaque)";
        EXPECT_EQ(T_event_desched_e(env, Log, y), 0) << "other opaque";
        EXPECT_EQ(T_event_desched_e(env, Log, x), 1);
        EXPECT_EQ(T_event_desched_e(env, Log, x), 0);
        T_event_periodic_sched_e(env, 1, Log, y);
        // Rescheduling with 0 turns the periodic entry into a one-shot, so the loop can end after
        // a single run logs "y".
        T_event_resched_e(env, 0, Log, y);
        EXPECT_EQ(CountSched(env), 1);
        EXPECT_EQ(T_event_mainloop_e(env), 0) << "the periodic call became a one-shot";
        EXPECT_EQ(g_log, (std::vector<std::string>{"y"}));
    });
}

TEST_P(EventLoop, CallsScheduledDuringATurnRunNextTurn)
{
    Run([](fwd_env *env) {
        static fwd_env *e;
        static char first[] = "first", second[] = "second";
        e = env;
        g_log.clear();
        T_event_sched_e(
            env, 0,
            [](void *) {
                Log(first);
                // The call scheduled here is not run in this turn even though it is due at once;
                // it waits for the next turn.
                T_event_sched_e(e, 0, Log, second);
            },
            nullptr);
        EXPECT_EQ(T_event_mainloop_iter(env), 1);
        EXPECT_EQ(g_log, (std::vector<std::string>{"first"}));
        // The second turn runs "second" and then has nothing left, hence 0.
        EXPECT_EQ(T_event_mainloop_iter(env), 0) << "ran the last call, nothing left";
        EXPECT_EQ(g_log, (std::vector<std::string>{"first", "second"}));
    });
}

TEST_P(EventLoop, DuePeriodicCallRunsOncePerTurn)
{
    Run([](fwd_env *env) {
        static int calls;
        calls = 0;
        T_event_periodic_sched_e(
            env, 1, [](void *) { calls++; }, nullptr);
        // About 20 periods of 1 ms pass before the turn, yet the call runs only once.
        usleep(20000);
        EXPECT_EQ(T_event_mainloop_iter(env), 1);
        EXPECT_EQ(calls, 1) << "missed periods are not made up";
        // Clearing every scheduled call leaves the next turn nothing to do.
        T_event_clear_all_sched_e(env);
        EXPECT_EQ(T_event_mainloop_iter(env), 0);
    });
}

// A periodic call may deschedule or replace its own entry; the loop must
// not touch the entry after the call.
TEST_P(EventLoop, PeriodicCallMayDescheduleOrReplaceItself)
{
    // Each call gets the address of its own T_sched_func variable as opaque, so dereferencing self
    // yields the function and (function, self) names its own entry.
    struct Case {
        const char *name;
        void (*call)(void *);
        int expected_calls;
    };
    static fwd_env *e;
    static int calls;
    static const Case cases[] = {
        {"deschedules",
         [](void *self) {
             calls++;
             // Removing its own periodic entry ends the loop after one call.
             T_event_desched_e(e, *static_cast<T_sched_func *>(self), self);
         },
         1},
        {"becomes one-shot",
         [](void *self) {
             // The first call replaces its periodic entry with a one-shot; the second call, made
             // by that one-shot, schedules nothing, so there are 2 calls.
             if (++calls == 1)
                 T_event_sched_e(e, 0, *static_cast<T_sched_func *>(self), self);
         },
         2},
        {"reschedules as periodic",
         [](void *self) {
             // Calls 1 and 2 re-arm the entry as periodic, and call 3 removes it: 3 calls in all.
             if (++calls < 3)
                 T_event_periodic_sched_e(e, 1, *static_cast<T_sched_func *>(self), self);
             else
                 T_event_desched_e(e, *static_cast<T_sched_func *>(self), self);
         },
         3},
    };
    Run([](fwd_env *env) {
        e = env;
        for (const Case &c : cases) {
            calls = 0;
            T_sched_func fn = c.call;
            // fn lives on this frame for the whole loop run, so &fn stays valid as the entry's
            // opaque while the calls read it.
            T_event_periodic_sched_e(env, 1, fn, &fn);
            EXPECT_EQ(T_event_mainloop_e(env), 0) << c.name;
            EXPECT_EQ(calls, c.expected_calls) << c.name;
        }
    });
}

// Scheduling a pair again moves its one entry to the new due time, earlier
// or later, and it runs once, there.
TEST_P(EventLoop, RearmedCallsRunOnceAtTheirNewDueTime)
{
    Run([](fwd_env *env) {
        static char a[] = "a", b[] = "b", c[] = "c";
        g_log.clear();
        // a is first due at 30 and then moved to 0; c is periodic at 10 and then made a one-shot
        // at 40; the three entries run once each, in the order a (0), b (20), c (40).
        T_event_sched_e(env, 30, Log, a);
        T_event_sched_e(env, 20, Log, b);
        T_event_periodic_sched_e(env, 10, Log, c);
        T_event_sched_e(env, 0, Log, a);
        T_event_resched_e(env, 40, Log, c);
        EXPECT_EQ(CountSched(env), 3);
        EXPECT_EQ(T_event_mainloop_e(env), 0);
        EXPECT_EQ(g_log, (std::vector<std::string>{"a", "b", "c"}));
    });
}

// A call may cancel or re-arm itself, or another call due in the same turn,
// from its own run; an entry released by one of them may serve a schedule
// made in the same run.
TEST_P(EventLoop, CallsChangingTheScheduleFromTheirOwnRun)
{
    // In every case the call under test and Log(other) are both due at once, so they fall in the
    // same turn.
    static fwd_env *e;
    static int calls;
    static char other[] = "other", third[] = "third";
    struct Case {
        const char *name;
        bool periodic;
        void (*call)(void *);
        std::vector<std::string> log; // of the other calls
        int expected_calls;
    };
    static const Case cases[] = {
        {"re-arms itself",
         false,
         [](void *self) {
             // Each run re-arms itself until the third, which leaves no entry.
             if (++calls < 3)
                 T_event_sched_e(e, 0, *static_cast<T_sched_func *>(self), self);
         },
         {"other"},
         3},
        {"re-arms, then cancels itself",
         false,
         [](void *self) {
             calls++;
             T_event_sched_e(e, 0, *static_cast<T_sched_func *>(self), self);
             // The cancel removes the entry the schedule just made, so the call runs only once.
             T_event_desched_e(e, *static_cast<T_sched_func *>(self), self);
         },
         {"other"},
         1},
        {"periodic: re-armed as one-shot, then cancelled",
         true,
         [](void *self) {
             calls++;
             // The reschedule turns the periodic entry into a one-shot, which the cancel then
             // removes.
             T_event_resched_e(e, 0, *static_cast<T_sched_func *>(self), self);
             T_event_desched_e(e, *static_cast<T_sched_func *>(self), self);
         },
         {"other"},
         1},
        {"cancels a call due in the same turn, schedules a new one",
         false,
         [](void *) {
             calls++;
             // "other" is cancelled before it runs although it was due in this turn; "third" takes
             // its place and is the only name logged.
             T_event_desched_e(e, Log, other);
             T_event_sched_e(e, 0, Log, third);
         },
         {"third"},
         1},
        {"cancels and re-arms a call due in the same turn",
         false,
         [](void *) {
             calls++;
             T_event_desched_e(e, Log, other);
             // Cancelled and re-armed in the same run, "other" still runs exactly once.
             T_event_sched_e(e, 0, Log, other);
         },
         {"other"},
         1},
    };
    Run([](fwd_env *env) {
        e = env;
        for (const Case &c : cases) {
            calls = 0;
            g_log.clear();
            T_sched_func fn = c.call;
            if (c.periodic)
                T_event_periodic_sched_e(env, 1, fn, &fn);
            else
                T_event_sched_e(env, 0, fn, &fn);
            // Scheduled after the call under test, with the same due time.
            T_event_sched_e(env, 0, Log, other);
            EXPECT_EQ(T_event_mainloop_e(env), 0) << c.name;
            EXPECT_EQ(calls, c.expected_calls) << c.name;
            EXPECT_EQ(g_log, c.log) << c.name;
        }
    });
}

// stop_in names the handler, "h1" to "h3", that runs stop on its descriptor; calls is the expected
// log for the round.
struct HandlerCase {
    const char *name;
    int stop_in; // handler number that ends the round, or 0
    void (*stop)(fwd_env *env, int fd);
    std::vector<std::string> calls;
};

// Handlers run newest first; one that deletes, suspends or re-registers its
// event ends the round.
TEST_P(EventLoop, HandlerOrderAndSuspension)
{
    // Handlers were registered h1, h2, h3 and run h3 first; whichever handler changes the event is
    // the last to run.
    static const HandlerCase cases[] = {
        {"all run", 0, nullptr, {"h3", "h2", "h1"}},
        {"delete own event", 2, [](fwd_env *env, int fd) { T_event_del_socket_e(env, fd); }, {"h3", "h2"}},
        {"suspend own event",
         2,
         [](fwd_env *env, int fd) { T_event_suspend_socket_e(env, fd); },
         {"h3", "h2"}},
        {"delete and register again",
         3,
         [](fwd_env *env, int fd) {
             T_event_del_socket_e(env, fd);
             T_event_set_socket_e(
                 env, fd, [](int, void *) { return 0; }, nullptr);
         },
         {"h3"}},
    };
    Run([](fwd_env *env) {
        static fwd_env *e;
        static const HandlerCase *current;
        e = env;
        for (const HandlerCase &c : cases) {
            current = &c;
            g_log.clear();
            Pair p;
            ASSERT_EQ(write(p.fd[1], "x", 1), 1);
            static char n1[] = "h1", n2[] = "h2", n3[] = "h3";
            // Each handler logs its name and returns without reading, so the byte keeps the
            // descriptor readable.
            auto handler = [](int fd, void *name) {
                Log(name);
                std::string n = static_cast<const char *>(name);
                if (current->stop && n == "h" + std::to_string(current->stop_in))
                    current->stop(e, fd);
                return 1;
            };
            T_event_set_socket_e(env, p.fd[0], handler, n1);
            T_event_set_socket_e(env, p.fd[0], handler, n2);
            T_event_set_socket_e(env, p.fd[0], handler, n3);
            EXPECT_EQ(T_event_mainloop_iter(env), 1) << c.name;
            EXPECT_EQ(g_log, c.calls) << c.name;
            // Removes what is left, so that each case starts with no socket events and the next
            // turn returns 0.
            T_event_del_socket_e(env, p.fd[0]);
            EXPECT_EQ(T_event_mainloop_iter(env), 0) << c.name;
        }
    });
}

// A handler that deletes the event of another kind of its descriptor stops
// that event's dispatch in the same turn.
TEST_P(EventLoop, HandlerDeletingTheOtherKindStopsItsDispatch)
{
    Run([](fwd_env *env) {
        static fwd_env *e;
        static char rd[] = "read", wr[] = "write";
        e = env;
        g_log.clear();
        Pair p;
        ASSERT_EQ(write(p.fd[1], "x", 1), 1);
        T_event_set_socket_e(
            env, p.fd[0],
            [](int, void *) {
                Log(rd);
                return 1;
            },
            nullptr);
        // fd[0] is both readable and writable; only the write handler runs, and it deletes the
        // read event before the read handler would have run.
        T_event_set_out_socket_e(
            env, p.fd[0],
            [](int fd, void *) {
                Log(wr);
                T_event_del_socket_e(e, fd);
                T_event_del_out_socket_e(e, fd);
                return 1;
            },
            nullptr);
        EXPECT_EQ(T_event_mainloop_iter(env), 1);
        EXPECT_EQ(g_log, (std::vector<std::string>{"write"}));
        // Both kinds are deleted, so the loop has nothing left.
        EXPECT_EQ(T_event_mainloop_iter(env), 0);
    });
}

// A signal that arrives just before the wait ends that wait at once.
TEST_P(EventLoop, SignalRaisedBeforeTheWaitEndsIt)
{
    Run([](fwd_env *env) {
        static volatile sig_atomic_t delivered;
        static int hook_calls;
        delivered = 0;
        // The pre-poll hook raises SIGUSR1 right before the wait, so the wait must see a signal
        // that is already pending.
        ASSERT_EQ(T_event_set_signal_e(
                      env, SIGUSR1, [](int) { delivered = 1; }, 0),
                  0);
        ASSERT_EQ(T_event_register_pre_poll_handler_e(
                      env,
                      [](void *) {
                          hook_calls++;
                          raise(SIGUSR1);
                      },
                      nullptr),
                  0);
        // A second pre-poll hook is refused with -1 while the first is registered.
        EXPECT_EQ(T_event_register_pre_poll_handler_e(
                      env, [](void *) {}, nullptr),
                  -1)
            << "one hook of a kind";
        EXPECT_EQ(delivered, 0) << "blocked outside the wait";
        Pair p; // watched, never ready: without the signal the wait has no end
        T_event_set_socket_e(
            env, p.fd[0], [](int, void *) { return 1; }, nullptr);
        // If the wait never ended, SIGALRM's default action would end the child after 20 seconds.
        alarm(20);
        EXPECT_EQ(T_event_mainloop_iter(env), 1);
        alarm(0);
        EXPECT_EQ(delivered, 1);
        // The hook runs once per turn, before the wait.
        EXPECT_EQ(hook_calls, 1);
        EXPECT_EQ(T_event_del_signal_e(env, SIGUSR1), 0);
        T_event_del_socket_e(env, p.fd[0]);
    });
}

// A signal that comes while a descriptor is ready at every turn is still
// delivered at the next turn: the wait returns at once then, and lets in no
// signal by itself.
TEST_P(EventLoop, SignalIsDeliveredWhileADescriptorStaysReady)
{
    Run([](fwd_env *env) {
        static volatile sig_atomic_t delivered;
        static int reads;
        static bool blockedInHandler;
        delivered = 0;
        reads = 0;
        blockedInHandler = false;
        ASSERT_EQ(T_event_set_signal_e(
                      env, SIGUSR1, [](int) { delivered = 1; }, 0),
                  0);
        // The byte is never read, so every wait finds fd[0] ready and returns at once.
        Pair p; // a byte that is never read: ready at every turn
        ASSERT_EQ(write(p.fd[1], "x", 1), 1);
        T_event_set_socket_e(
            env, p.fd[0],
            [](int, void *) {
                reads++;
                sigset_t now;
                pthread_sigmask(SIG_SETMASK, nullptr, &now);
                // Records whether SIGUSR1 is blocked while the descriptor's handler runs.
                blockedInHandler = sigismember(&now, SIGUSR1) == 1;
                return 1;
            },
            nullptr);
        // Raised outside the wait, the signal stays pending because the loop keeps it blocked
        // there.
        raise(SIGUSR1);
        EXPECT_EQ(delivered, 0) << "blocked outside the wait";
        EXPECT_EQ(T_event_mainloop_iter(env), 1);
        EXPECT_EQ(reads, 1);
        EXPECT_EQ(delivered, 1) << "still pending after a turn whose wait found the descriptor ready";
        // Delivered, the signal is blocked again before any handler runs, so
        // that a second one cannot break into a callback.
        EXPECT_TRUE(blockedInHandler) << "the descriptor's handler ran with the signal let in";
        sigset_t after;
        pthread_sigmask(SIG_SETMASK, nullptr, &after);
        EXPECT_EQ(sigismember(&after, SIGUSR1), 1) << "left unblocked after the turn";
        EXPECT_EQ(T_event_del_signal_e(env, SIGUSR1), 0);
        T_event_del_socket_e(env, p.fd[0]);
    });
}

TEST_P(EventLoop, DescriptorLimits)
{
    Run([](fwd_env *env) {
        auto nop = [](int, void *) { return 0; };
        // HV_FD_SETSIZE - 1 and 0 are the two ends of the accepted range.
        T_event_set_socket_e(env, HV_FD_SETSIZE - 1, nop, nullptr);
        T_event_set_socket_e(env, 0, nop, nullptr);
        EXPECT_EQ(CountIo(env), 2) << "descriptors 0 and 32767 are accepted";
        T_event_set_socket_e(env, HV_FD_SETSIZE, nop, nullptr);
        // Out-of-range descriptors are refused without adding an entry, for reading or writing
        // alike.
        T_event_set_out_socket_e(env, -1, nop, nullptr);
        EXPECT_EQ(CountIo(env), 2) << "descriptors 32768 and -1 are refused";
        T_event_clear_all_e(env);
        EXPECT_EQ(CountIo(env), 0);
    });
}

// Select watches at most 1024 descriptors per kind; events already there
// stay usable.
TEST(EventLoopSelect, KindHoldsAtMost1024Descriptors)
{
    RunInChild(0, [] {
        fwd_env *env = fwd_env_init();
        auto nop = [](int, void *) { return 0; };
        // Descriptors 100 to 1124 are registered without being opened; the 1025th, 1124, is
        // refused for reading.
        for (int fd = 0; fd < 1025; fd++)
            T_event_set_socket_e(env, fd + 100, nop, nullptr);
        EXPECT_EQ(T_event__select_kind_count(env, T_EVENT_IN), 1024u);
        EXPECT_EQ(CountIo(env), 1024);
        // The same descriptor 1124 is still accepted for writing, since the other kind has its own
        // count.
        T_event_set_out_socket_e(env, 1124, nop, nullptr);
        EXPECT_EQ(T_event__select_kind_count(env, T_EVENT_OUT), 1u) << "the limit is per kind";
        T_event_suspend_socket_e(env, 100);
        T_event_resume_socket_e(env, 100);
        // Suspending and resuming an event already counted leaves the count at 1024.
        EXPECT_EQ(T_event__select_kind_count(env, T_EVENT_IN), 1024u);
        fwd_env_destroy(env);
    });
}

// A failed wait closes the descriptors the loop watched and ends the loop.
TEST(EventLoopSelect, FailedWaitClosesTheWatchedDescriptors)
{
    RunInChild(0, [] {
        fwd_env *env = fwd_env_init();
        int fd[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0);
        // A duplicate that is closed while still registered makes the wait fail on a bad
        // descriptor.
        int gone = dup(fd[1]);
        auto nop = [](int, void *) { return 0; };
        T_event_set_socket_e(env, fd[0], nop, nullptr);
        T_event_set_socket_e(env, gone, nop, nullptr);
        close(gone);
        // The failed wait makes the full loop return -1.
        EXPECT_EQ(T_event_mainloop_e(env), -1);
        EXPECT_EQ(fcntl(fd[0], F_GETFD), -1) << "closed by the loop";
        EXPECT_NE(fcntl(fd[1], F_GETFD), -1) << "not watched, left open";
        close(fd[1]);
        fwd_env_destroy(env);
    });
}

// EPOLLHUP on a descriptor watched for reading and writing calls the
// writable handlers first.
TEST(EventLoopEpoll, HangUpCallsWritableThenRead)
{
    // Closing the peer makes fd[0] report a hang-up, which is delivered to both kinds.
    RunInChild(1, [] {
        fwd_env *env = fwd_env_init();
        static char rd[] = "read", wr[] = "write";
        static fwd_env *e;
        e = env;
        g_log.clear();
        int fd[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0);
        close(fd[1]);
        auto handler = [](int s, void *name) {
            Log(name);
            // Only the read handler deletes both events, so "write" followed by "read" shows the
            // writable handler ran first.
            if (name == rd) {
                T_event_del_socket_e(e, s);
                T_event_del_out_socket_e(e, s);
            }
            return 1;
        };
        T_event_set_socket_e(env, fd[0], handler, rd);
        T_event_set_out_socket_e(env, fd[0], handler, wr);
        EXPECT_EQ(T_event_mainloop_iter(env), 1);
        EXPECT_EQ(g_log, (std::vector<std::string>{"write", "read"}));
        close(fd[0]);
        fwd_env_destroy(env);
    });
}

// The kernel's epoll set can differ from what the loop believes; a
// registration still arrives by falling back between ADD and MOD.
TEST(EventLoopEpoll, RegistrationFallsBackBetweenAddAndMod)
{
    RunInChild(1, [] {
        fwd_env *env = fwd_env_init();
        static int writable;
        writable = 0;
        auto on_write = [](int, void *) {
            writable++;
            return 1;
        };
        Pair a;
        // Already in the kernel's set: ADD meets EEXIST.
        struct epoll_event ev = {};
        ev.events = EPOLLIN;
        ev.data.fd = a.fd[0];
        ASSERT_EQ(epoll_ctl(T_event__epoll_fd(env), EPOLL_CTL_ADD, a.fd[0], &ev), 0);
        T_event_set_out_socket_e(env, a.fd[0], on_write, nullptr);
        // The loop counts the descriptor once, even though its ADD met EEXIST.
        EXPECT_EQ(env->registered, 1u);
        EXPECT_EQ(T_event_mainloop_iter(env), 1);
        EXPECT_EQ(writable, 1);
        T_event_del_out_socket_e(env, a.fd[0]);
        // Gone from the kernel's set: MOD meets ENOENT.
        Pair b;
        T_event_set_socket_e(
            env, b.fd[0], [](int, void *) { return 1; }, nullptr);
        // Removing b.fd[0] from the kernel's set directly leaves the loop still treating it as
        // present, so adding the write kind meets ENOENT.
        ASSERT_EQ(epoll_ctl(T_event__epoll_fd(env), EPOLL_CTL_DEL, b.fd[0], nullptr), 0);
        T_event_set_out_socket_e(env, b.fd[0], on_write, nullptr);
        EXPECT_EQ(T_event_mainloop_iter(env), 1);
        EXPECT_EQ(writable, 2);
        // A descriptor closed before its event is deleted does not keep the
        // loop alive.
        T_event_del_out_socket_e(env, b.fd[0]);
        // c is closed while still registered; deleting its event afterwards must still bring the
        // loop's count down to 0.
        int c = dup(b.fd[1]);
        T_event_set_socket_e(
            env, c, [](int, void *) { return 1; }, nullptr);
        close(c);
        T_event_del_socket_e(env, b.fd[0]);
        T_event_del_socket_e(env, c);
        EXPECT_EQ(env->registered, 0u);
        EXPECT_EQ(T_event_mainloop_iter(env), 0);
        fwd_env_destroy(env);
    });
}

// The dump names every scheduled call and socket event with its handlers.
TEST_P(EventLoop, DumpListsTheRegistrations)
{
    Run([](fwd_env *env) {
        static std::vector<std::string> lines;
        // Every debug line is captured into lines until the function is reset at the end.
        fw_set_dbgerrorfunc(
            [](const char *text, void *) {
                lines.push_back(text);
                return 0;
            },
            nullptr);
        // Turns on the "tevent" debug topic so that T_debug_events writes its dump.
        TdAddTopic("tevent", 5);
        Pair p;
        // Periodic every 2500 ms, so the dump shows a due time just under 2.5 seconds.
        T_event_periodic_sched_e(env, 2500, Log, nullptr);
        T_event_set_socket_e(
            env, p.fd[0], [](int, void *) { return 0; }, nullptr);
        T_event_suspend_socket_e(env, p.fd[0]);
        lines.clear();
        T_debug_events(env);
        // True when any captured line starts with the prefix.
        auto has = [](const std::string &prefix) {
            for (const auto &l : lines)
                if (l.rfind(prefix, 0) == 0)
                    return true;
            return false;
        };
        EXPECT_TRUE(has("\n--sched: in 2.")) << "due in a little under 2.5 seconds";
        EXPECT_TRUE(has("\n--io: fd=" + std::to_string(p.fd[0]) + "\ttype=in(0)\tsuspended"));
        EXPECT_TRUE(has("----file: mode=socket("));
        EXPECT_TRUE(has("----socket: type=tcp(1)"));
        EXPECT_TRUE(has("-----handler: 0x"));
        // The dump begins and ends with the same line.
        EXPECT_EQ(lines.front(), lines.back());
        fw_set_dbgerrorfunc(nullptr, nullptr);
        T_event_del_socket_e(env, p.fd[0]);
    });
}

// Names the cases after their back end: 0 is Select, 1 is Epoll.
INSTANTIATE_TEST_SUITE_P(Backends, EventLoop, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param ? "Epoll" : "Select");
                         });

// The environment chooses the back end; once a loop has run it is fixed.
TEST(EventLoopMode, EnvironmentChoosesEpoll)
{
    struct Case {
        const char *name;
        const char *value;
        const char *app_value; // EPOLL_DISABLE_my_app, for the application "my.app"
        bool epoll;
    };
    // The setting takes effect only when EPOLL_DISABLE is "false" in any letter case; the
    // application's own variable, named with the dot in "my.app" turned into an underscore,
    // outranks it, so "False" there enables epoll even under EPOLL_DISABLE=TRUE.
    static const Case cases[] = {
        {"unset", nullptr, nullptr, false},
        {"FALSE in any case", "false", nullptr, true},
        {"TRUE", "TRUE", nullptr, false},
        {"other", "0", nullptr, false},
        {"application's FALSE", "TRUE", "False", true},
        {"application's other", nullptr, "no", false},
    };
    for (const Case &c : cases) {
        // Given -1 instead of 0 or 1, the child leaves the choice of back end to the variables set
        // below.
        RunInChild(-1, [&] {
            if (c.value)
                setenv("EPOLL_DISABLE", c.value, 1);
            else
                unsetenv("EPOLL_DISABLE");
            if (c.app_value) {
                SetApplicationName("my.app");
                setenv("EPOLL_DISABLE_my_app", c.app_value, 1);
            }
            fwd_env *env = fwd_env_init();
            Pair p;
            T_event_set_socket_e(
                env, p.fd[0], [](int, void *) { return 0; }, nullptr);
            // Per-kind counts are kept in select mode only.
            EXPECT_EQ(T_event__select_kind_count(env, T_EVENT_IN), c.epoll ? 0u : 1u) << c.name;
            // The back end can no longer be switched once an event has been registered, so the
            // call returns 0.
            EXPECT_EQ(T_env_enable_epoll(!c.epoll), 0) << "fixed after the first registration";
            T_event_del_socket_e(env, p.fd[0]);
            fwd_env_destroy(env);
        });
    }
}

} // namespace
