// The EC sources' lines: the key exchange writes under the topic "ec",
// the keys as debug lines.
#pragma once

#include "base/debug/debug_gate.h"

#define EC_TOPIC(...) TD_TOPIC_LINE("ec", TD_FREQ_ALL, 0, __VA_ARGS__)
#define EC_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)
#define EC_ERROR(...) TD_ERROR_LINE(0, __VA_ARGS__)
