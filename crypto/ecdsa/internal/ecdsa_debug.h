// The ECDSA sources' debug and error lines.
#pragma once

#include "base/debug/debug_gate.h"

#define ECDSA_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)
#define ECDSA_ERROR(...) TD_ERROR_LINE(0, __VA_ARGS__)
