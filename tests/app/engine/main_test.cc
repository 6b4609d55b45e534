// The daemon's entry point over the fake library: exit codes with their
// closing lines on standard output and in the system log.
#include "app/engine/TarnwickMain.h"
#include "app/support/app_test_support.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Runs the daemon's entry point in-process against the fixture's fake library, its temporary
// directory and the captured system log.
class MainTest : public AppTest {
protected:
    // Puts the program name in front as argv[0], so each case lists only its options, then calls
    // Main with the count and vector built from the moved list.
    int RunMain(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "tarnwick2syslog");
        Argv argv(std::move(arguments));
        return Tarnwick::Main(argv.Count(), argv.Vector());
    }
};

// Every run, whatever its exit code, sends these two lines to the system log, first and last.
const char starting[] = "tarnwick starting...";
const char exited[] = "tarnwick exited.";

TEST_F(MainTest, ExitCodesAndClosingLines)
{
    // A configuration that parses, used by the cases that get as far as the library.
    const std::string config = dir.write("t.conf", std::string("syslog_port=1514\n") + logServerLines);
    const std::string absent = dir.path() + "/absent.conf";
    // 70000 is above the 0 to 65535 range named in the expected error line, so this file fails as
    // an invalid option with exit code -1.
    const std::string badPort = dir.write("bad.conf", "syslog_port=70000\n");
    const struct {
        const char *name;
        std::vector<std::string> arguments;
        // Points at the fake library's flag that this case turns on; null leaves every flag off.
        bool FakeNexalLibrary::*failure;
        int exitCode;
        const char *out; // null: the help, checked by the command-line tests
        std::vector<std::string> syslog;
    } cases[] = {
        {"no arguments", {}, nullptr, -3, nullptr, {starting, exited}},
        {"-h", {"-h"}, nullptr, -3, nullptr, {starting, exited}},
        {"unknown option",
         {"-x"},
         nullptr,
         -1,
         "Tarnwick terminated with exit code -1 (Invalid config option specified)\n",
         {starting, "Completed with exit code -1 (Invalid config option specified).", exited}},
        {"no -s",
         {"-v"},
         nullptr,
         -1,
         "Tarnwick terminated with exit code -1 (Config file not specified or is inaccessable)\n",
         {starting, "Completed with exit code -1 (Config file not specified or is inaccessable).", exited}},
        {"missing file",
         {"-s", absent},
         nullptr,
         -1,
         "Tarnwick terminated with exit code -1 (Config file not specified or is inaccessable)\n",
         {starting, "Config file missing or inaccessable.",
          "Config file " + absent + ": No such file or directory.",
          "Completed with exit code -1 (Config file not specified or is inaccessable).", exited}},
        {"port out of range",
         {"-s", badPort},
         nullptr,
         -1,
         "Tarnwick terminated with exit code -1 (Invalid config option specified)\n",
         {starting, "Config error: invalid port '70000' for syslog_port (0 to 65535).",
          "Completed with exit code -1 (Invalid config option specified).", exited}},
        {"library refusal",
         {"-s", config},
         &FakeNexalLibrary::refuseEnvironment,
         -4,
         "Tarnwick terminated with exit code -4 (NEXAL error 12: Failed to malloc)\n",
         {starting, "Completed with exit code -4 (NEXAL error 12: Failed to malloc).", exited}},
        {"standard exception",
         {"-s", config},
         &FakeNexalLibrary::mainLoopThrows,
         -6,
         "Tarnwick terminated unexpectedly.\n",
         {starting, "Tarnwick terminated unexpectedly.", exited}},
        {"connection lost",
         {"-s", config},
         &FakeNexalLibrary::loopLosesConnection,
         -7,
         "Tarnwick terminated with exit code -7 (log server 192.0.2.1 port 18184: the connection was lost "
         "before "
         "the log server ended the session)\n",
         {starting,
          "Connection to log server 192.0.2.1 port 18184: the connection was lost before the log server "
          "ended "
          "the session",
          "Completed with exit code -7 (log server 192.0.2.1 port 18184: the connection was lost before the "
          "log "
          "server ended the session).",
          exited}},
        {"normal end", {"-s", config}, nullptr, 0, "", {starting, exited}},
    };
    // Each case runs Main once and checks its exit code, its standard output and its system log
    // lines in order.
    for (const auto &c : cases) {
        // A fresh fake library for each case, so a flag set by the case before does not carry
        // over.
        library = FakeNexalLibrary();
        // Error code 12 is the one that the library-refusal case expects to read back as "NEXAL
        // error 12: Failed to malloc".
        library.errorCode = 12;
        if (c.failure != nullptr)
            library.*c.failure = true;
        // Cleared so that the comparison below sees only this run's lines.
        CapturedSyslogMessages().clear();
        testing::internal::CaptureStdout();
        // Standard error is captured only to keep it out of the test output; its text is dropped
        // below.
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunMain(c.arguments), c.exitCode) << c.name;
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        // Null means the help text, which these cases do not compare.
        if (c.out != nullptr) {
            EXPECT_EQ(out, c.out) << c.name;
        }
        EXPECT_EQ(CapturedSyslogTexts(), c.syslog) << c.name;
    }
}

TEST_F(MainTest, DestinationFailureReportsTheExitCodeAndTheErrorNumberInBothLines)
{
    const std::string config = dir.write("t.conf", std::string("syslog_port=1514\n") + logServerLines);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The host given with -l cannot be resolved, which ends the run with exit code -5.
    EXPECT_EQ(RunMain({"-s", config, "-l", "bad host!"}), -5);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // The resolver's answer is said before the closing line, whose error
    // number says nothing of the host; in the system log too.
    const std::string resolver = err.substr(0, err.find('\n'));
    // A prefix check, because the resolver's own reason after the colon is not fixed.
    EXPECT_EQ(resolver.rfind("Config error: Unable to resolve syslog server address 'bad host!': ", 0), 0u)
        << err;

    int code = 0;
    // The error number is read out of the line because it comes from the system, not from the
    // test.
    ASSERT_EQ(std::sscanf(out.c_str(), "Tarnwick terminated with exit code -5 (system error %d", &code), 1)
        << out;
    EXPECT_NE(code, 0);
    // Rebuilds the reason from that number and strerror, so the whole closing line can then be
    // compared exactly.
    const std::string reason = "system error " + std::to_string(code) + ": " + std::strerror(code);
    EXPECT_EQ(out, "Tarnwick terminated with exit code -5 (" + reason + ")\n");
    // The resolver's line comes between the starting line and the closing line, as on standard
    // error.
    EXPECT_EQ(CapturedSyslogTexts(),
              (std::vector<std::string>{starting, resolver, "Completed with exit code -5 (" + reason + ").",
                                        exited}));
}

TEST_F(MainTest, AWriteToAPeerThatWentAwayFailsInsteadOfEndingTheDaemon)
{
    // Default disposition first, so that if the write below survives, it is because of what Main
    // set up.
    std::signal(SIGPIPE, SIG_DFL);
    // Even a help run must set up the handling before it returns.
    EXPECT_EQ(RunMain({"-h"}), -3);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // Closing one end leaves the other writing to a peer that has gone away.
    close(pair[1]);
    errno = 0;
    // Under the default disposition this write would end the test process; a -1 with EPIPE shows
    // the signal no longer does.
    EXPECT_EQ(write(pair[0], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(pair[0]);
    // Back to the default, so later tests do not inherit what Main set.
    std::signal(SIGPIPE, SIG_DFL);
}

} // namespace
