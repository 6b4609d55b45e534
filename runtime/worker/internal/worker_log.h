// Lines of the worker-thread framework: debug lines behind the debug gate and
// topic lines under "reactor", "apc" and "timer" behind the topic gate, at
// the frequency (level) given. err: 0 none, negative for the current errno.
#pragma once

#include "base/debug/debug_gate.h"

#define WORKER_DEBUG(err, ...) TD_DEBUG_LINE((err), __VA_ARGS__)
#define REACTOR_TOPIC(level, ...) TD_TOPIC_LINE("reactor", (level), 0, __VA_ARGS__)
#define APC_TOPIC(level, ...) TD_TOPIC_LINE("apc", (level), 0, __VA_ARGS__)
#define TIMER_TOPIC(level, ...) TD_TOPIC_LINE("timer", (level), 0, __VA_ARGS__)
