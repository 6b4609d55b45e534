/*
 * Formats each message into the one shared buffer_ and writes it out as a line to stdout, to
 * stderr or to the system log. Debug, info and verbose lines are dropped unless the configuration
 * asks for them. Errors and syslog messages are always written.
 */
#include "app/Logger.h"

#include "app/ConfigManager.h"

#include <syslog.h>

namespace Tarnwick {

void Logger::Format(const char *format, va_list arguments)
{
    // A message longer than the buffer is cut to fit, and every call overwrites the previous text.
    std::vsnprintf(buffer_, sizeof(buffer_), format, arguments);
}

void Logger::WriteLine(FILE *stream) const
{
    std::fputs(buffer_, stream);
    std::fputc('\n', stream);
    // Flushed at once, so each line shows up even when the stream is a pipe or a file.
    std::fflush(stream);
}

bool Logger::IsDebugLogOn() const
{
    // The configuration is asked on every call, so the level follows what it holds at that moment.
    return ConfigManager::Instance()->WantDebugLog();
}

bool Logger::IsInfoLogOn() const
{
    return ConfigManager::Instance()->WantInfoLog();
}

bool Logger::IsVerboseLogOn() const
{
    return ConfigManager::Instance()->GetVerbose();
}

void Logger::Debug(const char *format, ...)
{
    if (!IsDebugLogOn())
        return;
    // The check comes before formatting, so a dropped line costs no formatting and leaves buffer_
    // untouched.
    va_list arguments;
    va_start(arguments, format);
    Format(format, arguments);
    va_end(arguments);
    WriteLine(stdout);
}

void Logger::Info(const char *format, ...)
{
    if (!IsInfoLogOn())
        return;
    va_list arguments;
    va_start(arguments, format);
    Format(format, arguments);
    va_end(arguments);
    WriteLine(stdout);
}

void Logger::Verbose(const char *format, ...)
{
    if (!IsVerboseLogOn())
        return;
    va_list arguments;
    va_start(arguments, format);
    Format(format, arguments);
    va_end(arguments);
    WriteLine(stdout);
}

void Logger::Error(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Format(format, arguments);
    va_end(arguments);
    WriteLine(stderr);
}

void Logger::Syslog(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Format(format, arguments);
    va_end(arguments);
    // The formatted text is the message, never a format again. The log is
    // not opened first: the system's default identity applies.
    syslog(LOG_LOCAL0 | LOG_INFO, "%s", buffer_);
}

} // namespace Tarnwick
