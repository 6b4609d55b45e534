// A line sink for fuzz targets: they feed the library malformed input on
// purpose, and its debug and error lines about it would only slow the run
// and bury a finding in the log.
#pragma once

inline int quiet(const char *, void *)
{
    return 0;
}
