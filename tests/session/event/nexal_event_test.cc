// Application events: registrations, raises delivered on the loop, removal
// freed by the loop, suspension, and the release of it all with the
// environment.
#include "session/event/nexal_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/container/hash.h"
#include "runtime/loop/events.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/event/internal/nexal_event_ctx.h"
#include "session/session_test_support.h"
#include "support/int_pointer.h"

namespace {

// One handler call as it was seen; data is kept as an integer and the argument is copied as text,
// so calls can be compared after the run.
struct Call {
    int event_id;
    intptr_t data;
    std::string arg;
    bool operator==(const Call &o) const { return event_id == o.event_id && data == o.data && arg == o.arg; }
};

// Handlers are plain functions, so what they see is kept in globals that SetUp clears for each
// test.
std::vector<Call> calls;
_NexalEnv *called_env;

// Returns 0 after recording the call.
int record_call(_NexalEnv *env, int event_id, void *data, void *arg)
{
    called_env = env;
    calls.push_back({event_id, reinterpret_cast<intptr_t>(data), static_cast<const char *>(arg)});
    return 0;
}

// Two separate arrays, so registrations that differ only in the argument pointer count as
// different.
char kA[] = "A", kB[] = "B";

void nothing(void *) {}

// Runs a loop for a moment. The trigger socket keeps it waiting, so a call
// due a little later ends the run; since the turn that runs that call still
// waits, the call schedules one more that makes the wait a poll.
void run_a_moment(fwd_env *loop)
{
    // A lambda with no captures cannot reach a local, so the flag is static and reset on each
    // call.
    static bool done;
    done = false;
    T_event_sched_ef(
        loop, 30,
        [](fwd_env *e, void *) {
            done = true;
            T_event_sched_e(e, 0, nothing, nullptr);
        },
        nullptr);
    while (!done && T_event_mainloop_iter(loop) > 0) {
    }
    // The poll call is removed if it is still queued, so a later run does not start with it.
    T_event_desched_e(loop, nothing, nullptr);
}

class Events : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        calls.clear();
        called_env = nullptr;
        env = nexal_init(0);
        ASSERT_NE(env, nullptr);
        // Each test uses a new event id, so no handlers from other tests apply to it.
        id = nexal_new_event_id();
    }
    void TearDown() override
    {
        nexal_env_destroy(env);
        SessionTest::TearDown();
    }

    void run_loop() { run_a_moment(env->t_env); }
    // The count of handler records held by the environment's event context.
    int registrations() const { return hash_nelements(env->events_ctx->handlers); }

    _NexalEnv *env = nullptr;
    int id = 0;
};

TEST_F(Events, RaisesReachTheHandlersOnTheLoop)
{
    ASSERT_EQ(nexal_set_event_handler(env, id, record_call, kA), 0);
    // Registering the same handler and argument again adds no record: three calls leave 2.
    ASSERT_EQ(nexal_set_event_handler(env, id, record_call, kA), 0);
    ASSERT_EQ(nexal_set_event_handler(env, id, record_call, kB), 0);
    EXPECT_EQ(registrations(), 2) << "one record per (event, handler, argument)";

    // The raise is only recorded; it stays raised until the loop delivers it to every handler.
    ASSERT_EQ(nexal_raise_event(env, id, int_ptr(7)), 0);
    EXPECT_EQ(nexal_israised_event(env, id, int_ptr(7)), 1);
    EXPECT_TRUE(calls.empty()) << "nothing runs before the loop does";
    run_loop();
    // Handlers run in the order they were registered, A and then B, and both get the same data, 7.
    EXPECT_EQ(calls, (std::vector<Call>{{id, 7, "A"}, {id, 7, "B"}}));
    EXPECT_EQ(called_env, env);
    EXPECT_EQ(nexal_israised_event(env, id, int_ptr(7)), 0);

    // A raise with no handler changes nothing.
    EXPECT_EQ(nexal_raise_event(env, nexal_new_event_id(), int_ptr(1)), -1);
}

TEST_F(Events, PersistentRaiseReachesLaterHandlersUntilUnraised)
{
    ASSERT_EQ(nexal_set_event_handler(env, id, record_call, kA), 0);
    // A persistent raise is delivered to handler B, registered after the first run, and it stays
    // raised after delivery.
    ASSERT_EQ(nexal_raise_persistent_event(env, id, int_ptr(3)), 0);
    run_loop();
    ASSERT_EQ(nexal_set_event_handler(env, id, record_call, kB), 0);
    run_loop();
    EXPECT_EQ(calls, (std::vector<Call>{{id, 3, "A"}, {id, 3, "B"}}));
    EXPECT_EQ(nexal_israised_event(env, id, int_ptr(3)), 1);
    EXPECT_EQ(nexal_unraise_event(env, id, int_ptr(3)), 0);
    EXPECT_EQ(nexal_israised_event(env, id, int_ptr(3)), 0);
}

TEST_F(Events, RemovingTheLastHandlerDeactivatesTheContext)
{
    // Before any handler is set, no event context exists to delete from.
    EXPECT_EQ(nexal_del_event_handler(env, id, record_call, kA), -1) << "no context yet";
    EXPECT_TRUE(logged("nexal_del_event : event ctx is not activated"));

    ASSERT_EQ(nexal_set_event_handler(env, id, record_call, kA), 0);
    ASSERT_EQ(nexal_set_event_handler(env, id, record_call, kB), 0);
    EXPECT_EQ(nexal_del_event_handler(env, id, record_call, kB), 0);
    EXPECT_EQ(nexal_del_event_handler(env, id, record_call, kB), -1) << "gone already";
    EXPECT_EQ(env->events_ctx->activated, 1);
    // Removing the last handler clears activated and moves the context to retired; the next loop
    // run frees it.
    EXPECT_EQ(nexal_del_event_handler(env, id, record_call, kA), 0);
    EXPECT_EQ(env->events_ctx->activated, 0);
    EXPECT_NE(env->events_ctx->retired, nullptr) << "freed by the loop, not at once";

    // After deactivation, a raise calls nothing.
    nexal_raise_event(env, id, int_ptr(1));
    run_loop();
    EXPECT_TRUE(calls.empty());
    // The loop run freed the retired context and cleared the deleter registration.
    EXPECT_EQ(env->events_ctx->retired, nullptr);
    EXPECT_EQ(env->events_ctx->deleter_registered, 0);
    EXPECT_TRUE(logged("trigger_ctx_deletor: received UNRAISE_DEL_HANDLER handler event"));

    // Registering again reactivates the same context.
    ASSERT_EQ(nexal_set_event_handler(env, id, record_call, kA), 0);
    EXPECT_EQ(env->events_ctx->activated, 1);
    nexal_raise_event(env, id, int_ptr(2));
    run_loop();
    EXPECT_EQ(calls, (std::vector<Call>{{id, 2, "A"}}));
}

TEST_F(Events, SuspendedHandlerGetsWhatItMissedWhenResumed)
{
    EXPECT_EQ(nexal_suspend_event_handler(env, id, record_call, kA), -1);
    ASSERT_EQ(nexal_set_event_handler(env, id, record_call, kA), 0);
    EXPECT_EQ(nexal_suspend_event_handler(env, id, record_call, kB), -1) << "not registered";
    ASSERT_EQ(nexal_suspend_event_handler(env, id, record_call, kA), 0);
    // A raise while A is suspended is held back; the resume makes the next loop run deliver it.
    nexal_raise_event(env, id, int_ptr(5));
    run_loop();
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(nexal_resume_event_handler(env, id, record_call, kA), 0);
    run_loop();
    EXPECT_EQ(calls, (std::vector<Call>{{id, 5, "A"}}));
}

TEST_F(Events, NullEnvironment)
{
    EXPECT_EQ(nexal_set_event_handler(nullptr, id, record_call, kA), -1);
    EXPECT_EQ(nexal_del_event_handler(nullptr, id, record_call, kA), -1);
    EXPECT_EQ(nexal_raise_event(nullptr, id, nullptr), -1);
    EXPECT_EQ(nexal_israised_event(nullptr, id, nullptr), -1);
    // Destroying with a null environment only logs.
    destroy_events_ctx(nullptr);
    for (const char *name : {"nexal_set_event_handler", "nexal_del_event_handler", "nexal_raise_event",
                             "nexal_israised_event", "destroy_events_ctx"})
        EXPECT_TRUE(logged(std::string(name) + ": env is NULL")) << name;
}

// The environment goes while registrations and a removal wait; on a loop it
// does not own, nothing of it may be called afterwards.
TEST_F(Events, DestroyReleasesEverythingOnACallersLoop)
{
    // The fixture's environment is replaced by one on a loop that the test owns. NEXAL_SIC_ENV is
    // given with a null function, which nexal_init accepts, unlike leaving the tag out.
    nexal_env_destroy(env);
    fwd_env *loop = fwd_env_init();
    env = nexal_init(NEXAL_EVENT_ENV, loop, NEXAL_SIC_ENV, nullptr, 0);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(nexal_set_event_handler(env, id, record_call, kA), 0);
    ASSERT_EQ(nexal_set_event_handler(env, id, record_call, kB), 0);
    ASSERT_EQ(nexal_del_event_handler(env, id, record_call, kB), 0);
    nexal_raise_persistent_event(env, id, int_ptr(9));
    nexal_env_destroy(env);
    // env is cleared, so TearDown has nothing left of this environment to destroy.
    env = nullptr;

    // The loop runs after the environment is gone; the persistent raise and the pending removal
    // reach no handler.
    run_a_moment(loop);
    EXPECT_TRUE(calls.empty());
    fwd_env_destroy(loop);
}

} // namespace
