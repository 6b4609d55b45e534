// Debug lines, error lines, the administrator's warnings and hex dumps
// written through the line writer.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/debug/internal/debug_internal.h"

// A debug line: default options, prefix and newline, an empty topic text.
static int herror_v(int err, const char *fmt, va_list ap)
{
    return tdGeneralFunc(nullptr, nullptr, nullptr, nullptr, err, fmt, ap, 1, 1, "", TdDefaultOpt);
}

int herror_func(int, int err, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int rc = herror_v(err, fmt, ap);
    va_end(ap);
    return rc;
}

int herror_function(int, int err, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int rc = herror_v(err, fmt, ap);
    va_end(ap);
    return rc;
}

int HerrorGeneralFunc(int err, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int rc = herror_v(err, fmt, ap);
    va_end(ap);
    return rc;
}

int error(int status, int err, const char *fmt, ...)
{
    int rc = 0;
    if (error__gate()) {
        // err < 0 names the caller's errno; resolve it before the flush of
        // standard output can change it.
        if (err < 0)
            err = errno;
        fflush(stdout);
        fw_errorfunc_t hook;
        void *arg;
        fw_geterrorfunc(&hook, &arg);
        va_list ap;
        va_start(ap, fmt);
        rc = tdGeneralFunc(hook, arg, nullptr, nullptr, err, fmt, ap, 1, 1, "", ErrorDefaultOpt);
        va_end(ap);
    }
    if (status != 0)
        exit(status);
    return rc;
}

int admin_warning(int err, const char *fmt, ...)
{
    if (err < 0)
        err = errno;
    // Formatted once: the error line and the sink carry the same text.
    char text[TD_LINE_SIZE];
    va_list ap;
    va_start(ap, fmt);
    tdFormatMessage(err, fmt, ap, text, sizeof text, 0);
    va_end(ap);
    int rc = error(0, 0, "%s", text);
    fw_errorfunc_t sink;
    void *arg;
    fw_get_adminfunc(&sink, &arg);
    if (sink)
        sink(text, arg);
    return rc;
}

void td__HexLines(const void *bytes, int len, void (*emit)(const char *line, void *ctx), void *ctx)
{
    if (!bytes)
        return;
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    if (len > 400)
        len = 400;
    char line[20 * 3 + 1];
    int used = 0;
    for (int i = 0; i < len; i++) {
        used += snprintf(line + used, sizeof line - used, "%02x ", p[i]);
        if (used == 20 * 3) {
            emit(line, ctx);
            used = 0;
        }
    }
    if (used > 0)
        emit(line, ctx);
}

static void herror_hex_line(const char *line, void *)
{
    herror_func(0, 0, "%s", line);
}

void hex_herror(const void *bytes, int len)
{
    if (herror__gate())
        td__HexLines(bytes, len, herror_hex_line, nullptr);
}
