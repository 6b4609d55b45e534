// One run of the daemon against the demo log server on loopback, every
// record forwarded to a real rsyslogd, over the clear or the authenticated
// port: what the daemon printed, what rsyslogd stored and what the log
// server printed.
#pragma once

#include "app/daemon_runner.h"
#include "app/log_server_program.h"
#include "app/syslog_server.h"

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
    run.outcome = RunDaemon(dir.path(), arguments, environment);
    // rsyslogd stores asynchronously: wait for as many lines as the daemon
    // says it sent (-v prints each).
    const size_t expected = Count(run.outcome.out, "Writing: ");
    run.server = server.Output();
    WaitFor([&] { return ReadLines(syslog.Received()).size() >= expected; });
    run.lines = ReadLines(syslog.Received());
    return run;
}

// Runs, in dir, the log server with serverOptions (its ports added), then
// the daemon against it as RunDaemonAgainst does. The log server may still
// be closing its side when this returns; one the daemon never reached is
// stopped here.
inline DaemonRun RunAgainstLogServer(const TempDir &dir, std::vector<std::string> serverOptions,
                                     const std::string &config, bool authenticated,
                                     const PortRunExtras &extras = {})
{
    const int authPort = FreeTcpPort();
    serverOptions.insert(serverOptions.end(), {"--port", "0", "--auth-port", std::to_string(authPort)});
    LogServerProgram server(dir.file("log_server.out"), serverOptions);
    EXPECT_TRUE(server.Listening()) << server.Output();
    return RunDaemonAgainst(dir, server, authPort, config, authenticated, extras);
}
