// Debug and error lines of the run-time layer. Debug lines are written only
// when the debug gate is open; error lines always go to the error reporter.
#pragma once

#include <cstdarg>
#include <cstdio>

__attribute__((format(printf, 2, 3))) inline void rt_debug_line(int, const char*, ...) {}

__attribute__((format(printf, 2, 3))) inline void rt_error_line(int, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
  fputc('\n', stderr);
}

#define RT_DEBUG(err, ...) rt_debug_line((err), __VA_ARGS__)
#define RT_DEBUG_ON() false
#define RT_ERROR(err, ...) rt_error_line((err), __VA_ARGS__)
