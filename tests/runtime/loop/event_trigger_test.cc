// Triggers: raises from other threads reach the loop's thread; pending,
// staying, suspended and ordered delivery.
#include "runtime/loop/event_trigger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/int_pointer.h"
#include "support/loop_child.h"

namespace {

struct Delivery {
    std::string handler;
    intptr_t data;
    bool operator==(const Delivery &o) const { return handler == o.handler && data == o.data; }
};

std::vector<Delivery> g_got;

int Record(fwd_env *, int, void *data, void *name)
{
    g_got.push_back({static_cast<const char *>(name), reinterpret_cast<intptr_t>(data)});
    return 0;
}

char kDataA[] = "A", kDataB[] = "B";

void Nop(void *) {}

// Runs the loop for a moment. The trigger socket keeps it waiting, and the
// turn that runs the stop call still waits, so the stop call schedules one
// more call that makes that wait a poll.
void Drain(fwd_env *env)
{
    static bool done;
    done = false;
    T_event_sched_ef(
        env, 50,
        [](fwd_env *e, void *) {
            done = true;
            T_event_sched_e(e, 0, Nop, nullptr);
        },
        nullptr);
    while (!done && T_event_mainloop_iter(env) > 0) {
    }
    T_event_desched_e(env, Nop, nullptr);
}

class Triggers : public ::testing::TestWithParam<int> {};

// Many threads raise while the loop waits; every distinct raise arrives in
// the loop's thread and nothing arrives twice.
TEST_P(Triggers, RaisedFromOtherThreads)
{
    RunInChild(GetParam(), [] {
        fwd_env *env = fwd_env_init();
        static std::thread::id loop_thread;
        static std::set<intptr_t> seen;
        static int duplicates, foreign;
        static bool timed_out;
        loop_thread = std::this_thread::get_id();
        int id = T_event_new_trigger_id();
        ASSERT_EQ(T_event_set_trigger_e(
                      env, id,
                      [](fwd_env *, int, void *data, void *) {
                          if (std::this_thread::get_id() != loop_thread)
                              foreign++;
                          if (!seen.insert(reinterpret_cast<intptr_t>(data)).second)
                              duplicates++;
                          return 0;
                      },
                      nullptr),
                  0);
        constexpr int kThreads = 8, kEach = 500;
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++)
            threads.emplace_back([&, t] {
                for (int i = 1; i <= kEach; i++)
                    if (T_event_raise_trigger_e(env, id, int_ptr(t * kEach + i)) != 0)
                        failures++;
            });
        // A guard against a lost wake-up: the wait then ends here instead of
        // never.
        T_event_sched_ef(
            env, 20000,
            [](fwd_env *e, void *) {
                timed_out = true;
                T_event_sched_e(e, 0, Nop, nullptr);
            },
            nullptr);
        while (seen.size() < kThreads * kEach && !timed_out && T_event_mainloop_iter(env) > 0) {
        }
        for (auto &t : threads)
            t.join();
        EXPECT_FALSE(timed_out);
        EXPECT_EQ(failures, 0);
        EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
        EXPECT_EQ(duplicates, 0);
        EXPECT_EQ(foreign, 0);
        fwd_env_destroy(env);
    });
}

INSTANTIATE_TEST_SUITE_P(Backends, Triggers, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param ? "Epoll" : "Select");
                         });

TEST(TriggerDelivery, PendingStayingAndSuspended)
{
    RunInChild(0, [] {
        fwd_env *env = fwd_env_init();
        int id = T_event_new_trigger_id();
        g_got.clear();

        EXPECT_EQ(T_event_raise_trigger_e(env, id, int_ptr(1)), -1) << "no handler";
        EXPECT_EQ(T_event_israised_trigger_e(env, id, int_ptr(1)), 0);
        EXPECT_EQ(T_event_del_trigger_e(env, id, Record, kDataA), -1) << "no trigger context";

        // A staying raise before any handler reaches handlers registered later.
        ASSERT_EQ(T_event_raise_stay_trigger_e(env, id, int_ptr(7)), 0);
        EXPECT_EQ(T_event_israised_trigger_e(env, id, int_ptr(7)), 1);
        ASSERT_EQ(T_event_set_trigger_e(env, id, Record, kDataA), 0);
        // Plain raises twice with the same data: one delivery.
        ASSERT_EQ(T_event_raise_trigger_e(env, id, int_ptr(1)), 0);
        ASSERT_EQ(T_event_raise_trigger_e(env, id, int_ptr(1)), 0);
        Drain(env);
        EXPECT_EQ(g_got, (std::vector<Delivery>{{"A", 7}, {"A", 1}}));
        EXPECT_EQ(T_event_israised_trigger_e(env, id, int_ptr(1)), 0) << "delivered and gone";
        EXPECT_EQ(T_event_israised_trigger_e(env, id, int_ptr(7)), 1) << "staying";

        // A plain raise made before B registered does not reach B; the staying
        // one does, once.
        g_got.clear();
        ASSERT_EQ(T_event_suspend_trigger_e(env, id, Record, kDataA), 0);
        ASSERT_EQ(T_event_raise_trigger_e(env, id, int_ptr(2)), 0);
        ASSERT_EQ(T_event_set_trigger_e(env, id, Record, kDataB), 0);
        Drain(env);
        EXPECT_EQ(g_got, (std::vector<Delivery>{{"B", 7}})) << "A suspended, B registered after 2";
        EXPECT_EQ(T_event_israised_trigger_e(env, id, int_ptr(2)), 1) << "kept for the suspended A";

        // Resumed, A receives what it missed and is still pending.
        g_got.clear();
        ASSERT_EQ(T_event_resume_trigger_e(env, id, Record, kDataA), 0);
        Drain(env);
        EXPECT_EQ(g_got, (std::vector<Delivery>{{"A", 2}}));

        // Withdrawn staying raise, handlers removed: the context goes away and
        // the loop has nothing left.
        EXPECT_EQ(T_event_unraise_trigger_e(env, id, int_ptr(7)), 0);
        EXPECT_EQ(T_event_unraise_trigger_e(env, id, int_ptr(7)), -1);
        EXPECT_EQ(T_event_del_trigger_e(env, id, Record, kDataA), 0);
        EXPECT_EQ(T_event_del_trigger_e(env, id, Record, kDataB), 0);
        EXPECT_EQ(T_event_del_trigger_e(env, id, Record, kDataB), -1);
        Drain(env);
        EXPECT_EQ(env->tctx, nullptr);
        EXPECT_EQ(env->trigger_rd, -1);
        EXPECT_EQ(T_event_mainloop_iter(env), 0);
        fwd_env_destroy(env);
    });
}

// A handler may delete itself and raise again while it runs.
TEST(TriggerDelivery, HandlerChangesItsTrigger)
{
    RunInChild(0, [] {
        fwd_env *env = fwd_env_init();
        static int id, calls;
        id = T_event_new_trigger_id();
        calls = 0;
        auto once = [](fwd_env *e, int n, void *data, void *) {
            calls++;
            EXPECT_EQ(n, id);
            if (data == int_ptr(1)) {
                EXPECT_EQ(T_event_raise_trigger_e(e, n, int_ptr(2)), 0);
            } else {
                EXPECT_EQ(T_event_del_trigger_e(e, n, nullptr, nullptr), -1);
            }
            return 0;
        };
        ASSERT_EQ(T_event_set_trigger_e(env, id, once, nullptr), 0);
        ASSERT_EQ(T_event_raise_trigger_e(env, id, int_ptr(1)), 0);
        Drain(env);
        EXPECT_EQ(calls, 2);
        T_trigger_iter *it = T_event_trigger_iter_create(env, id);
        T_trigger_func fn;
        void *opaque;
        EXPECT_EQ(T_event_trigger_iter_next(it, &fn, &opaque), 1);
        EXPECT_EQ(fn, static_cast<T_trigger_func>(once));
        EXPECT_EQ(T_event_trigger_iter_next(it, &fn, &opaque), 0);
        T_event_trigger_iter_destroy(it);
        fwd_env_destroy(env);
    });
}

// Ordered delivery: one raise per notification, in raise order, to the
// first handler only.
TEST(TriggerDelivery, OrderedGoesToTheFirstHandlerInRaiseOrder)
{
    RunInChild(0, [] {
        EXPECT_EQ(T_event_trigger_set_ordered(), 1);
        fwd_env *env = fwd_env_init();
        int id = T_event_new_trigger_id();
        g_got.clear();
        ASSERT_EQ(T_event_set_trigger_e(env, id, Record, kDataA), 0);
        ASSERT_EQ(T_event_set_trigger_e(env, id, Record, kDataB), 0);
        ASSERT_EQ(T_event_raise_trigger_e(env, id, int_ptr(5)), 0);
        ASSERT_EQ(T_event_raise_trigger_e(env, id, int_ptr(3)), 0);
        Drain(env);
        EXPECT_EQ(g_got, (std::vector<Delivery>{{"A", 5}, {"A", 3}}));
        fwd_env_destroy(env);
    });
}

} // namespace
