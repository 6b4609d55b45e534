// The scratch directory of a process that keeps one for its whole run (a
// fuzz target, a benchmark), under the temporary directory (TMPDIR): made
// on first use and removed when the process exits (support/temp_dir.h).
// A process that cannot make it aborts.
#pragma once

#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"

inline const std::string &process_scratch_dir()
{
    // Never destroyed: the exit handler of TempDir removes the directory
    // after every static object of the process that may still use it.
    static const TempDir *dir = [] {
        try {
            return new TempDir;
        } catch (...) {
            std::abort();
        }
    }();
    return dir->path();
}
