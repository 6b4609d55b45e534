// Debug, error and topic lines of the thread, memory and operating-system
// services. err: 0 none, negative for the current errno, positive for that
// number.
#pragma once

#include "base/debug/debug_gate.h"

#define RT_DEBUG(err, ...) TD_DEBUG_LINE((err), __VA_ARGS__)
#define RT_ERROR(err, ...) TD_ERROR_LINE((err), __VA_ARGS__)
#define RT_TOPIC(topic, err, ...) TD_TOPIC_LINE((topic), TD_FREQ_ALL, (err), __VA_ARGS__)
