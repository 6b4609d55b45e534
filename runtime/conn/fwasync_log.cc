// The connection layer's log lines: debug lines behind the debug gate, topic
// lines under "fwasync" at frequency 5, error lines always. The gates are
// tested before any formatting, as these calls sit on every dispatch.
#include <cstdarg>
#include <cstdio>

#include "base/debug/debug.h"
#include "runtime/conn/internal/fwasync_int.h"

void fwasync_debug(const char *fmt, ...)
{
    if (!herror_gate())
        return;
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    herror_func(0, 0, "%s", line);
}

void fwasync_topic(const char *fmt, ...)
{
    if (!tderror_gate())
        return;
    va_list ap;
    va_start(ap, fmt);
    TdVPrintfLn("fwasync", TD_FREQ_ALL, 0, fmt, ap);
    va_end(ap);
}

void fwasync_error(const char *fmt, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    error(0, 0, "%s", line);
}
