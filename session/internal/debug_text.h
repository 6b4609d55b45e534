// A debug line of fixed text, as the session layer's failure paths write
// them.
#pragma once

#include "base/debug/debug_gate.h"

inline void nexal__debug_line(const char *text)
{
    TD_DEBUG_LINE(0, "%s", text);
}
