// A library environment made by nexal_init for the glue's connection tests:
// its event loop, the process settings the secure channel reads (a scratch
// registry, SIGPIPE ignored) and a way to run the loop until something
// happened.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>

#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/session_test_support.h"
#include "sic/settings/sic_settings.h"
#include "support/loop_turn.h"
#include "support/scratch_registry.h"

class GlueLoopTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        saved_sigpipe_ = signal(SIGPIPE, SIG_IGN);
        reset_reg_sic_cache();
        ASSERT_EQ(registry_.start(), 0);
    }
    void TearDown() override
    {
        if (env)
            nexal_env_destroy(env);
        reset_reg_sic_cache();
        registry_.stop();
        signal(SIGPIPE, saved_sigpipe_);
        SessionTest::TearDown();
    }
    // Turns the loop until done() holds or thirty seconds passed; done().
    bool run_until(const std::function<bool()> &done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            turn_loop_briefly(env->t_env);
        return done();
    }
    void run_turns(int n)
    {
        for (int i = 0; i < n; i++)
            turn_loop_briefly(env->t_env);
    }

    _NexalEnv *env = nullptr;

private:
    ScratchRegistry registry_;
    void (*saved_sigpipe_)(int) = nullptr;
};
