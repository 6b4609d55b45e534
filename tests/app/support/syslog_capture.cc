// Stands in for syslog(3) in the unit tests (the link wraps the symbol), so
// the daemon's messages are checked here and never reach the machine's log.
#include "app/support/syslog_capture.h"

#include <cstdarg>
#include <cstdio>

std::vector<CapturedSyslog> &CapturedSyslogMessages()
{
    static std::vector<CapturedSyslog> messages;
    return messages;
}

std::vector<std::string> CapturedSyslogTexts()
{
    std::vector<std::string> texts;
    for (const auto &captured : CapturedSyslogMessages())
        texts.push_back(captured.message);
    return texts;
}

__attribute__((format(printf, 2, 0))) static void Capture(int priority, const char *format, va_list arguments)
{
    char message[4096];
    std::vsnprintf(message, sizeof(message), format, arguments);
    CapturedSyslogMessages().push_back({priority, message});
}

extern "C" __attribute__((format(printf, 2, 3))) void __wrap_syslog(int priority, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Capture(priority, format, arguments);
    va_end(arguments);
}

extern "C" __attribute__((format(printf, 3, 4))) void __wrap___syslog_chk(int priority, int,
                                                                          const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Capture(priority, format, arguments);
    va_end(arguments);
}
