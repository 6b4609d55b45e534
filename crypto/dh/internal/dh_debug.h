// The Diffie-Hellman sources' debug and error lines.
#pragma once

#include "base/debug/debug_gate.h"

#define DH_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)
#define DH_ERROR(...) TD_ERROR_LINE(0, __VA_ARGS__)
