// The key-object model's debug and error lines.
#pragma once

#include "base/debug/debug_gate.h"

#define PK_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)
#define PK_ERROR(...) TD_ERROR_LINE(0, __VA_ARGS__)
