// What the key-holder sources share: their debug lines.
#pragma once

#include "base/debug/debug_gate.h"

#define HOLDER_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)
// Lines of the certificate topic at a level (frequency) of their own.
#define HOLDER_TOPIC(level, ...) TD_TOPIC_LINE("CERT", (level), 0, __VA_ARGS__)
