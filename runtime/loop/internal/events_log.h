// Lines the event loop and its triggers write: debug lines behind the debug
// gate, error lines always, topic lines under "tevent" behind the topic
// gate. err: 0 none, negative for the current errno, positive for that
// number. The arguments are not evaluated while a gate is closed.
#pragma once

#include "base/debug/debug.h"

#define T_EVENT_DEBUG(err, ...)                              \
  do {                                                       \
    if (herror_gate()) herror_func(0, (err), __VA_ARGS__);   \
  } while (0)

#define T_EVENT_ERROR(err, ...) error(0, (err), __VA_ARGS__)

#define T_EVENT_TOPIC(freq, ...)                                         \
  do {                                                                   \
    if (tderror_gate()) tderrorFunc("tevent", (freq), 0, __VA_ARGS__);   \
  } while (0)
