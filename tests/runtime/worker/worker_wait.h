// Waiting in the worker tests: a condition is polled until it holds, with a
// generous deadline that only guards against a hang.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

inline bool WaitUntil(const std::function<bool()> &cond, int seconds = 20)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

#include "runtime/loop/events.h"

// Runs the environment's loop until the condition holds. A periodic call
// ends every turn within milliseconds, so the condition is looked at again
// even while nothing arrives.
inline bool RunLoopUntil(fwd_env *env, const std::function<bool()> &cond, int seconds = 20)
{
    static auto tick = [](void *) {};
    T_event_periodic_sched_e(env, 2, tick, nullptr);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!cond() && std::chrono::steady_clock::now() < deadline)
        T_event_mainloop_iter(env);
    T_event_desched_e(env, tick, nullptr);
    return cond();
}

#include "runtime/worker/Reactor.h"

// Runs the reactor in this thread until the condition holds.
inline bool PollUntil(Reactor &reactor, const std::function<bool()> &cond, int seconds = 20)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!cond() && std::chrono::steady_clock::now() < deadline)
        reactor.poll(5);
    return cond();
}
