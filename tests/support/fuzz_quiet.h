// A line sink for fuzz targets: they feed the library malformed input on
// purpose, and its debug and error lines about it would only slow the run
// and bury a finding in the log.
#pragma once

#include "base/debug/debug.h"

inline int quiet(const char *, void *)
{
    return 0;
}

// Sends both the debug and the error lines of the library to the quiet
// sink, once per process.
inline void quiet_library_lines()
{
    static const bool quieted = [] {
        fw_set_dbgerrorfunc(quiet, nullptr);
        fw_seterrorfunc(quiet, nullptr);
        return true;
    }();
    (void)quieted;
}
