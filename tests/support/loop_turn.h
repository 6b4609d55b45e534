// One turn of an event loop that never waits much longer than a
// millisecond. A one-shot wake-up is not enough: when the turn starts late
// it runs the wake-up while preparing, and the wait then lasts until the
// next scheduled call (a connection's idle time-out, say) unless a socket
// wakes it. A periodic tick is always scheduled again, so it bounds the wait.
#pragma once

#include "runtime/loop/events.h"

namespace loop_turn_internal {
inline void tick(void *) {}
} // namespace loop_turn_internal

inline void turn_loop_briefly(fwd_env *env)
{
    T_event_periodic_sched_e(env, 1, loop_turn_internal::tick, nullptr);
    T_event_mainloop_iter(env);
    T_event_desched_e(env, loop_turn_internal::tick, nullptr);
}
