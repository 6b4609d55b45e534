// Lines the event loop and its triggers write: debug lines behind the debug
// gate, error lines behind the error gate, topic lines under "tevent" behind
// the topic gate. err: 0 none, negative for the current errno, positive for
// that number.
#pragma once

#include "base/debug/debug_gate.h"

#define T_EVENT_DEBUG(err, ...) TD_DEBUG_LINE((err), __VA_ARGS__)
#define T_EVENT_ERROR(err, ...) TD_ERROR_LINE((err), __VA_ARGS__)
#define T_EVENT_TOPIC(freq, ...) TD_TOPIC_LINE("tevent", (freq), 0, __VA_ARGS__)
