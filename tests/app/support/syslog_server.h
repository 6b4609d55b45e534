// A real rsyslogd for the end-to-end tests, started on a free loopback UDP
// port with a configuration of its own that writes each received message
// unchanged, one per line, to a file. It can also take the messages of
// syslog(3) on a socket of its own, which a program reaches when that
// socket is its /dev/log (see the detached daemon's test).
#pragma once

#include "support/loopback_port.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The rsyslogd the tests start: RSYSLOGD_BINARY, unless NEXAL_TEST_RSYSLOGD
// names another. A path where no program is stands for a machine without
// rsyslogd, so a test can check which cases skip themselves there
// (tests/scripts/rsyslogd_skip_test.py).
inline std::string RsyslogdBinary()
{
    const char *given = std::getenv("NEXAL_TEST_RSYSLOGD");
    return given != nullptr && *given != '\0' ? given : RSYSLOGD_BINARY;
}

// Why a case that starts rsyslogd cannot run on this machine; empty when
// it can.
inline std::string RsyslogdMissing()
{
    const std::string binary = RsyslogdBinary();
    if (access(binary.c_str(), X_OK) == 0)
        return "";
    return "needs " + binary +
           ", which is not installed: scripts/setup.sh installs it unless another "
           "system log daemon is installed";
}

// Skips the case when rsyslogd is missing. GTEST_SKIP returns from the
// function it is in, so this stands at the top of a case's body, or of its
// fixture's SetUp when every case of the fixture starts rsyslogd, never in
// a helper they call.
#define SKIP_WITHOUT_RSYSLOGD()                                                                              \
    do {                                                                                                     \
        if (const std::string missing = RsyslogdMissing(); !missing.empty())                                 \
            GTEST_SKIP() << missing;                                                                         \
    } while (false)

// A loopback UDP port that nothing uses at this moment.
inline int FreeUdpPort()
{
    return free_loopback_port(SOCK_DGRAM);
}

// Whether a socket is bound to 127.0.0.1:port, as /proc/net/udp lists it.
inline bool Listening(int port)
{
    char local[32];
    std::snprintf(local, sizeof(local), "0100007F:%04X", port);
    FILE *table = std::fopen("/proc/net/udp", "r");
    if (table == nullptr)
        return false;
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof(line), table) != nullptr)
        found = std::strstr(line, local) != nullptr;
    std::fclose(table);
    return found;
}

inline std::vector<std::string> ReadLines(const std::string &file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

template <class Condition> bool WaitFor(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// rsyslogd in the foreground with its own configuration, stopped on exit.
class SyslogServer {
public:
    // logSocket: the path of a local socket that rsyslogd listens on too,
    // for syslog(3) messages; empty for none. The system's own /dev/log is
    // never touched.
    SyslogServer(const TempDir &dir, int port, const std::string &logSocket = "")
        : received_(dir.path() + "/received.log"), port_(port), logSocket_(logSocket)
    {
        std::filesystem::create_directory(dir.path() + "/work");
        std::ostringstream config;
        config << "global(workDirectory=\"" << dir.path() << "/work\")\n"
               << "module(load=\"imudp\")\n"
               << "template(name=\"raw\" type=\"string\" string=\"%rawmsg%\\n\")\n"
               << "ruleset(name=\"forwarded\") {\n"
               << "  action(type=\"omfile\" file=\"" << received_ << "\" template=\"raw\")\n"
               << "}\n"
               << "input(type=\"imudp\" address=\"127.0.0.1\" port=\"" << port
               << "\" ruleset=\"forwarded\")\n";
        if (!logSocket.empty())
            config << "module(load=\"imuxsock\" SysSock.Use=\"off\")\n"
                   << "input(type=\"imuxsock\" Socket=\"" << logSocket
                   << "\" RateLimit.Interval=\"0\" Ruleset=\"forwarded\")\n";
        const std::string configFile = dir.write("rsyslog.conf", config.str());
        const std::string pidFile = dir.path() + "/rsyslogd.pid";
        const std::string output = dir.path() + "/rsyslogd.out";
        const std::string binary = RsyslogdBinary();

        pid_ = fork();
        if (pid_ == 0) {
            const int log = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(log, 1);
            dup2(log, 2);
            execl(binary.c_str(), "rsyslogd", "-n", "-f", configFile.c_str(), "-i", pidFile.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
    }

    ~SyslogServer()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
    }

    bool Running() const
    {
        int status;
        return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
    }

    // Waits until it listens on its port; false when it ended first or
    // never did (its output is rsyslogd.out in its directory).
    bool Ready() const
    {
        const auto listening = [&] {
            return Listening(port_) && (logSocket_.empty() || std::filesystem::exists(logSocket_));
        };
        return WaitFor([&] { return listening() || !Running(); }) && Running();
    }

    const std::string &Received() const { return received_; }

private:
    std::string received_;
    int port_;
    std::string logSocket_;
    pid_t pid_ = -1;
};
