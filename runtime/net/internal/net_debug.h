// Debug and error lines of the address, socket and resolver code. Writing a
// line never changes errno, so a caller still sees the error of the call
// that failed.
#pragma once

#include "base/debug/debug_gate.h"

// A debug line.
#define NET_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)
// A debug line followed by the text of the current errno.
#define NET_DEBUG_ERRNO(...) TD_DEBUG_LINE(-1, __VA_ARGS__)
// An error line; err is the system error whose text follows it (0: none).
#define NET_ERROR(err, ...) TD_ERROR_LINE((err), __VA_ARGS__)
