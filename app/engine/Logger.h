#pragma once

#include "app/engine/Singleton.h"

#include <cstdarg>
#include <cstdio>

#define TARNWICK_PRINTF(f, a) __attribute__((format(printf, f, a)))

namespace Tarnwick {

// The one channel of the daemon's own messages: Debug, Info and Verbose to
// standard output, Error to standard error, Syslog to the system log with
// facility local0 and level info. Each message is formatted into one
// 1024-byte buffer, so longer texts are cut at 1023 characters.
class Logger : public Singleton<Logger> {
public:
    void Debug(const char *format, ...) TARNWICK_PRINTF(2, 3);
    void Info(const char *format, ...) TARNWICK_PRINTF(2, 3);
    void Verbose(const char *format, ...) TARNWICK_PRINTF(2, 3);
    void Error(const char *format, ...) TARNWICK_PRINTF(2, 3);
    void Syslog(const char *format, ...) TARNWICK_PRINTF(2, 3);

    bool IsDebugLogOn() const;
    bool IsInfoLogOn() const;
    bool IsVerboseLogOn() const;

private:
    void Format(const char *format, va_list arguments) TARNWICK_PRINTF(2, 0);
    void WriteLine(FILE *stream) const;
    void WriteWhen(bool wanted, const char *format, va_list arguments) TARNWICK_PRINTF(3, 0);

    char buffer_[1024] = {};
};

} // namespace Tarnwick
