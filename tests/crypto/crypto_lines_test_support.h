// Captures the library's debug and error lines for the length of a test.
#pragma once

#include "support/captured_lines.h"

class DebugLines : public CapturedLines {
public:
    DebugLines() : CapturedLines(DebugAndErrors) {}
};
