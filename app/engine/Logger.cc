#include "app/engine/Logger.h"

#include "app/config/ConfigManager.h"

#include <syslog.h>

namespace Tarnwick {

void Logger::Format(const char *format, va_list arguments)
{
    std::vsnprintf(buffer_, sizeof(buffer_), format, arguments);
}

void Logger::WriteLine(FILE *stream) const
{
    std::fputs(buffer_, stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

bool Logger::IsDebugLogOn() const
{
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

// The body of Debug, Info and Verbose: one line to standard output when the
// message kind is switched on.
void Logger::WriteWhen(bool wanted, const char *format, va_list arguments)
{
    if (!wanted)
        return;
    Format(format, arguments);
    WriteLine(stdout);
}

void Logger::Debug(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    WriteWhen(IsDebugLogOn(), format, arguments);
    va_end(arguments);
}

void Logger::Info(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    WriteWhen(IsInfoLogOn(), format, arguments);
    va_end(arguments);
}

void Logger::Verbose(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    WriteWhen(IsVerboseLogOn(), format, arguments);
    va_end(arguments);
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
