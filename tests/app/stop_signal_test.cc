// SIGTERM and SIGINT end the daemon as a normal end does, run as a user
// would: the built tarnwick2syslog reads both logs from the library's demo
// log server, which keeps the sessions open after the last record, and
// forwards them to a real rsyslogd; the signal comes while the sessions are
// open.
#include "app/daemon_runner.h"
#include "app/log_server_program.h"
#include "app/syslog_server.h"

#include <gtest/gtest.h>
#include <regex>

#include "support/temp_dir.h"

// The lines the daemon says it sent (-v), in order.
static std::vector<std::string> Written(const std::string &out)
{
    std::vector<std::string> lines;
    const std::regex written("^Writing: (.*)$");
    std::smatch match;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (std::regex_match(line, match, written))
            lines.push_back(match[1]);
    }
    return lines;
}

TEST(StopSignalTest, EndsTheSessionsReportsAndExitsZeroWithNothingLost)
{
    ASSERT_EQ(access(RSYSLOGD_BINARY, X_OK), 0) << RSYSLOGD_BINARY << " is missing: run scripts/setup.sh";
    const struct {
        int signal;
        const char *closing;
    } cases[] = {
        {SIGTERM, "Tarnwick terminated with exit code 0 (ended by signal 15, Terminated)\n"},
        {SIGINT, "Tarnwick terminated with exit code 0 (ended by signal 2, Interrupt)\n"},
    };
    for (const auto &c : cases) {
        TempDir dir;
        const int syslogPort = FreeUdpPort();
        SyslogServer syslog(dir, syslogPort);
        ASSERT_TRUE(syslog.Ready()) << "rsyslogd did not start; see " << dir.path() << "/rsyslogd.out";
        LogServerProgram server(dir.file("log_server.out"), {"--port", "0", "--linger", "60"});
        ASSERT_TRUE(server.Listening()) << server.Output();
        dir.write("t.conf", "nexal_ip = 127.0.0.1\nnexal_port = " + std::to_string(server.Port()) +
                                "\nsyslog_port = " + std::to_string(syslogPort) + "\n");

        // Both logs have been read to their end; the sessions stay open.
        const Outcome outcome = RunDaemon(
            dir.path(), {"-v", "-A", "-s", "t.conf"}, {"TZ=UTC"}, c.signal,
            [](const std::string &out) { return Count(out, "The log file has ended for session") == 2; });
        EXPECT_EQ(outcome.status, 0) << c.closing << outcome.err;
        EXPECT_EQ(outcome.err, "") << c.closing;
        const std::string out = std::regex_replace(outcome.out, std::regex("0x[0-9a-f]+"), "P");
        EXPECT_EQ(Count(out, "LeaEndHandler: end handler has been called for session P.\n"), 2) << out;
        EXPECT_TRUE(out.ends_with("Finished nexal_mainloop.\n" + std::string(c.closing))) << out;

        // Every record served was sent, counted in the last statistics line
        // and stored by rsyslogd.
        const std::vector<std::string> written = Written(outcome.out);
        const std::string serverLines = server.Output();
        const int served = Count(serverLines, "lea_log_server: served fw.log record ") +
                           Count(serverLines, "lea_log_server: served fw.adtlog record ");
        ASSERT_GT(served, 0) << serverLines;
        EXPECT_EQ(static_cast<int>(written.size()), served);
        EXPECT_NE(out.find("Posted " + std::to_string(served) + " messages in last "), std::string::npos)
            << out;
        WaitFor([&] { return ReadLines(syslog.Received()).size() >= written.size(); });
        EXPECT_EQ(ReadLines(syslog.Received()), written);
    }
}
