// The timers' clock in the worker tests: it stands still at g_now until the
// test moves it (TimerSched__set_clock(FakeNow)), so a time-out fires exactly
// when the test says.
#pragma once

#include <atomic>

inline std::atomic<double> g_now;

inline double FakeNow()
{
    return g_now;
}
