// One run of the daemon against the demo log server on loopback, every
// record forwarded to a real rsyslogd, over the clear or the authenticated
// port: what the daemon printed, what rsyslogd stored and what the log
// server printed.
#pragma once

#include "app/support/daemon_runner.h"
#include "app/support/log_server_program.h"
#include "app/support/man_page_lines.h"
#include "app/support/syslog_server.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.h"

struct DaemonRun {
    Outcome outcome;
    std::vector<std::string> lines; // as rsyslogd stored them
    std::string server;             // what the log server printed
};

// What the daemon printed from its first session on (past the
// configuration, which names the ports), with the session addresses made
// comparable.
inline std::string Comparable(const std::string &out)
{
    const size_t start = out.find("LeaStartHandler");
    return std::regex_replace(out.substr(start == std::string::npos ? out.size() : start),
                              std::regex("0x[0-9a-f]+"), "P");
}

// What sets one run apart besides the log server's options and the
// configuration lines.
struct PortRunExtras {
    std::vector<std::string> daemonOptions; // after "-v -A -s t.conf"
    std::vector<std::string> environment;   // after TZ and NEXALDIR
    std::function<void()> beforeDaemon;     // once the configuration is written
    uid_t user = kTestUser;                 // the daemon's user, when not the test's
};

// Runs, in dir, the daemon against a log server already listening (whose
// authenticated port is authPort) with the configuration lines (the log
// server's address, port and the syslog port added), each record going to
// a rsyslogd of its own, and collects what the daemon printed and what
// rsyslogd stored. authenticated: the daemon is given the authenticated
// port instead of the clear one.
inline DaemonRun RunDaemonAgainst(const TempDir &dir, const LogServerProgram &server, int authPort,
                                  const std::string &config, bool authenticated,
                                  const PortRunExtras &extras = {})
{
    DaemonRun run;
    const int syslogPort = FreeUdpPort();
    SyslogServer syslog(dir, syslogPort);
    EXPECT_TRUE(syslog.Ready()) << "rsyslogd did not start; see " << dir.path() << "/rsyslogd.out";
    const std::string port = authenticated ? "nexal_auth_port = " + std::to_string(authPort)
                                           : "nexal_port = " + std::to_string(server.Port());
    dir.write("t.conf", "nexal_ip = 127.0.0.1\n" + port + "\nsyslog_port = " + std::to_string(syslogPort) +
                            "\n" + config);
    if (extras.beforeDaemon)
        extras.beforeDaemon();
    std::vector<std::string> arguments{"-v", "-A", "-s", "t.conf"};
    arguments.insert(arguments.end(), extras.daemonOptions.begin(), extras.daemonOptions.end());
    std::vector<std::string> environment{"TZ=UTC", "NEXALDIR=" + dir.path()};
    environment.insert(environment.end(), extras.environment.begin(), extras.environment.end());
    run.outcome = RunDaemon(dir.path(), arguments, environment, 0, {}, extras.user);
    // rsyslogd stores asynchronously: wait for as many lines as the daemon
    // says it sent (-v prints each).
    const size_t expected = Count(run.outcome.out, "Writing: ");
    run.server = server.Output();
    WaitFor([&] { return ReadLines(syslog.Received()).size() >= expected; });
    run.lines = ReadLines(syslog.Received());
    return run;
}

// The extras of a run with certificates: the daemon's product directory is
// its run directory, where it reads its CA's revocation list as
// conf/ICA.crl and keeps its TLS sessions in database/; crl (when given) is
// copied there before the daemon starts.
inline PortRunExtras ProductDirectoryExtras(const TempDir &dir, const std::string &crl = "")
{
    PortRunExtras extras;
    extras.environment = {"FWDIR=" + dir.path()};
    extras.beforeDaemon = [&dir, crl] {
        std::error_code error;
        std::filesystem::create_directory(dir.file("database"), error);
        EXPECT_FALSE(error) << dir.file("database") << ": " << error.message();
        if (crl.empty())
            return;
        std::filesystem::create_directory(dir.file("conf"), error);
        std::filesystem::copy_file(crl, dir.file("conf/ICA.crl"), error);
        EXPECT_FALSE(error) << crl << ": " << error.message();
    };
    return extras;
}

// A run the secure channel refused: the daemon ended with status 249, one
// line on its standard error names the log server and the SIC error (error,
// a pattern of the code and its text), the same reason ends its output, and
// nothing reached syslog; the daemon's page quotes the line. name tells the
// case in failures.
inline void ExpectRefusedBySecureChannel(const DaemonRun &run, const std::string &error,
                                         const std::string &name)
{
    EXPECT_EQ(run.outcome.status, 249) << name << ":\n" << run.outcome.out << run.server;
    EXPECT_TRUE(run.lines.empty()) << name;
    const std::string failure = "log server 127\\.0\\.0\\.1 port [0-9]+: the secure channel refused "
                                "the connection \\(" +
                                error + "\\)";
    EXPECT_TRUE(std::regex_match(run.outcome.err, std::regex("Connection to " + failure + "\n")))
        << name << ":\n"
        << run.outcome.err;
    EXPECT_TRUE(std::regex_search(
        run.outcome.out, std::regex("Tarnwick terminated with exit code -7 \\(" + failure + "\\)\n$")))
        << name;
    // The daemon's page quotes the line and its SIC error as printed.
    EXPECT_TRUE(DaemonPagesQuote(run.outcome.err)) << name;
}

// Runs, in dir, the log server with serverOptions (its ports added), then
// the daemon against it as RunDaemonAgainst does. The log server may still
// be closing its side when this returns; one the daemon never reached is
// stopped here.
inline DaemonRun RunAgainstLogServer(const TempDir &dir, const std::vector<std::string> &serverOptions,
                                     const std::string &config, bool authenticated,
                                     const PortRunExtras &extras = {})
{
    int authPort = 0;
    const auto server = StartLogServer(dir.file("log_server.out"), serverOptions, &authPort);
    EXPECT_TRUE(server->Listening()) << server->Output();
    return RunDaemonAgainst(dir, *server, authPort, config, authenticated, extras);
}
