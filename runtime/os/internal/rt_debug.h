// Debug and error lines of the thread, memory and operating-system services.
// Debug lines are written only when the debug gate is open, and their
// arguments are evaluated only then; error lines always go to the error
// reporter. err: 0 none, negative for the current errno, positive for that
// number.
#pragma once

#include "base/debug/debug.h"

#define RT_DEBUG_ON() herror_gate()
#define RT_DEBUG(err, ...)                        \
  do {                                            \
    if (herror_gate()) herror_func(0, (err), __VA_ARGS__); \
  } while (0)
#define RT_ERROR(err, ...) error(0, (err), __VA_ARGS__)
#define RT_TOPIC(topic, err, ...)                              \
  do {                                                         \
    if (tderror_gate()) tderrorFunc((topic), 5, (err), __VA_ARGS__); \
  } while (0)
