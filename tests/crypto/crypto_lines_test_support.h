// Captures the library's debug lines for the length of a test.
#pragma once

#include "support/captured_lines.h"

class DebugLines : public CapturedLines {
public:
    DebugLines() : CapturedLines(DebugOnly) {}
};
