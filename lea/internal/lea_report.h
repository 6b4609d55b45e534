// Failure reporting shared by the sources of the record and filter model:
// a fixed debug line behind the debug gate, and the error code beside it.
#pragma once

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/env/nexal_errno.h"

// Writes the line when the debug gate is open.
inline void lea__report(const char *line)
{
    TD_DEBUG_LINE(0, "%s", line);
}

// Writes the line, then sets nexal_errno to code.
inline void lea__fail(int code, const char *line)
{
    lea__report(line);
    nexal_set_errno(code);
}
