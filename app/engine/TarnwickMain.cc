#include "app/engine/TarnwickMain.h"

#include "app/engine/Logger.h"
#include "app/engine/TarnwickEngine.h"
#include "app/errors/LeaException.h"
#include "app/errors/LeaExceptionDestinationError.h"
#include "app/errors/LeaExceptionNEXALError.h"
#include "app/version.h"

#include <csignal>
#include <cstring>
#include <string>

namespace Tarnwick {

static void PrintHelp()
{
    Logger *log = Logger::Instance();
    log->Info("tarnwick2syslog version %d.%d.%d", VersionMajor, VersionMinor, VersionPatch);
    log->Info("Usage: tarnwick2syslog <options>");
    log->Info("\t-o: nexal lea server ip address");
    log->Info("\t-p: nexal lea port address (default: 18184)");
    log->Info("\t-l <syslog ip> (default: 127.0.0.1)");
    log->Info("\t-t <syslog port> (default: 514)");
    log->Info("\t-d: Daemonize");
    log->Info("\t-h: Print this usage info and exit");
    log->Info("\t-v: Verbose output");
    log->Info("\t-s: NEXAL configuration file");
}

// Exit codes; the shell sees their low eight bits (255, 253, 252, 251, 250).
enum {
    ExitBadOption = -1,
    ExitHelp = -3,
    ExitNEXALError = -4,
    ExitDestinationError = -5,
    ExitUnexpected = -6,
    ExitLogServerError = -7,
};

// The closing lines name the exit code the process ends with; the error
// that caused it follows in the parentheses, as "NEXAL error 1: Unknown
// Error" for instance.
static std::string Reason(const char *source, const CodedLeaException &error)
{
    std::string reason = std::string(source) + " error " + std::to_string(error.GetErrorCode());
    const std::string text = error.GetErrorCodeText();
    if (!text.empty())
        reason += ": " + text;
    return reason;
}

// The two closing lines of a run that failed, on standard output and in the
// system log.
static void ReportExit(Logger *log, int exitCode, const std::string &reason)
{
    log->Info("Tarnwick terminated with exit code %d (%s)", exitCode, reason.c_str());
    log->Syslog("Completed with exit code %d (%s).", exitCode, reason.c_str());
}

int Main(int argc, char **argv)
{
    // A write to a log server that reset the connection must fail with EPIPE
    // and end that connection, not the daemon: authenticated connections
    // write without MSG_NOSIGNAL.
    std::signal(SIGPIPE, SIG_IGN);
    int exitCode = 0;
    Logger *log = Logger::Instance();
    log->Syslog("tarnwick starting...");
    try {
        exitCode = TarnwickEngine::Instance()->Initialize(argc, argv);
        if (exitCode != 0)
            throw LeaException();
        TarnwickEngine *engine = TarnwickEngine::Instance();
        engine->Run();
        exitCode = 0;
        // A run whose connection failed, or whom the secure channel refused,
        // did not do its work: a supervisor must see that, and restart it.
        if (!engine->GetFailure().empty()) {
            exitCode = ExitLogServerError;
            ReportExit(log, exitCode, engine->GetFailure());
        } else if (engine->GetStopSignal() != 0) {
            const int signal = engine->GetStopSignal();
            ReportExit(log, exitCode, "ended by signal " + std::to_string(signal) + ", " + strsignal(signal));
        }
    } catch (const LeaExceptionHelpNeeded &) {
        exitCode = ExitHelp;
        log->Info("%s", "");
        PrintHelp();
        log->Info("%s", "");
    } catch (const LeaExceptionBadOption &e) {
        exitCode = ExitBadOption;
        ReportExit(log, exitCode,
                   e.GetBadOption() == "-s" ? "Config file not specified or is inaccessable"
                                            : "Invalid config option specified");
    } catch (const LeaExceptionDestinationError &e) {
        exitCode = ExitDestinationError;
        ReportExit(log, exitCode, Reason("system", e));
    } catch (const LeaExceptionNEXALError &e) {
        exitCode = ExitNEXALError;
        ReportExit(log, exitCode, Reason("NEXAL", e));
    } catch (...) {
        exitCode = ExitUnexpected;
        log->Info("Tarnwick terminated unexpectedly.");
        log->Syslog("Tarnwick terminated unexpectedly.");
    }

    try {
        TarnwickEngine::Shutdown();
    } catch (...) {
        // Nothing is left to report to; the exit code stands.
    }
    log->Syslog("tarnwick exited.");
    return exitCode;
}

} // namespace Tarnwick
