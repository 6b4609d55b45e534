// The lines of validation settings, results and the black list: debug
// lines for failures and the "VALIDATE" topic at a level.
#pragma once

#include "base/debug/debug_gate.h"

#define VALIDATE_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)
#define VALIDATE_TOPIC(level, ...) TD_TOPIC_LINE("VALIDATE", (level), 0, __VA_ARGS__)
