// Sends records through the UDP destination to a real rsyslogd, started
// here on a free loopback port with a configuration of its own that writes
// each received message unchanged to a file, and reads them back.
#include "app/DestinationFactory.h"
#include "app/Record.h"
#include "app/app_test_support.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A loopback UDP port that nothing uses at this moment.
int FreeUdpPort()
{
    // Binding to port 0 lets the kernel choose a free port, which getsockname reads back before
    // the socket is closed.
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

// Whether a socket is bound to 127.0.0.1:port, as /proc/net/udp lists it.
bool Listening(int port)
{
    char local[32];
    std::snprintf(local, sizeof(local), "0100007F:%04X", port);
    FILE *table = std::fopen("/proc/net/udp", "r");
    if (table == nullptr)
        return false;
    char line[512];
    bool found = false;
    // Scanning stops at the first line that contains the address and port.
    while (!found && std::fgets(line, sizeof(line), table) != nullptr)
        found = std::strstr(line, local) != nullptr;
    std::fclose(table);
    return found;
}

// Each line comes back without its newline, and a file that does not exist yet gives no lines.
std::vector<std::string> ReadLines(const std::string &file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Polls every 20 ms for up to 20 seconds and returns whether the condition became true.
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
    SyslogServer(const TempDir &dir, int port) : received_(dir.path() + "/received.log")
    {
        std::filesystem::create_directory(dir.path() + "/work");
        std::ostringstream config;
        // %rawmsg% followed by a newline stores each datagram as received, one line each, so lines
        // read back compare directly with lines sent.
        config << "global(workDirectory=\"" << dir.path() << "/work\")\n"
               << "module(load=\"imudp\")\n"
               << "template(name=\"raw\" type=\"string\" string=\"%rawmsg%\\n\")\n"
               << "ruleset(name=\"forwarded\") {\n"
               << "  action(type=\"omfile\" file=\"" << received_ << "\" template=\"raw\")\n"
               << "}\n"
               << "input(type=\"imudp\" address=\"127.0.0.1\" port=\"" << port
               << "\" ruleset=\"forwarded\")\n";
        const std::string configFile = dir.write("rsyslog.conf", config.str());
        const std::string pidFile = dir.path() + "/rsyslogd.pid";
        const std::string output = dir.path() + "/rsyslogd.out";

        // The child sends its output to rsyslogd.out and runs in the foreground (-n) with this
        // configuration and pid file. If execl fails it exits with 127, which Running then reports
        // as stopped.
        pid_ = fork();
        if (pid_ == 0) {
            const int log = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(log, 1);
            dup2(log, 2);
            execl(RSYSLOGD_BINARY, "rsyslogd", "-n", "-f", configFile.c_str(), "-i", pidFile.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
    }

    ~SyslogServer()
    {
        // A failed fork leaves pid_ at -1, and there is no child to stop.
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
    }

    bool Running() const
    {
        int status;
        // With WNOHANG, waitpid returns 0 only while the child still runs.
        return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
    }

    const std::string &Received() const { return received_; }

private:
    std::string received_;
    pid_t pid_ = -1;
};

class RsyslogTest : public AppTest {};

} // namespace

TEST_F(RsyslogTest, ServerReceivesExactlyTheLinesSent)
{
    ASSERT_EQ(access(RSYSLOGD_BINARY, X_OK), 0) << RSYSLOGD_BINARY << " is missing: run scripts/setup.sh";
    TempDir serverDir;
    const int port = FreeUdpPort();
    SyslogServer server(serverDir, port);
    // Waits until the port is listed or rsyslogd has exited, then fails unless it is still
    // running.
    ASSERT_TRUE(WaitFor([&] { return Listening(port) || !server.Running(); }) && server.Running())
        << "rsyslogd did not start; see " << serverDir.path() << "/rsyslogd.out";

    // syslog_port points the engine's UDP destination at this rsyslogd.
    InitializeEngine("nexal_ip=192.0.2.1\nsyslog_port=" + std::to_string(port) + "\n");
    Tarnwick::Destination *destination = Tarnwick::DestinationFactory::Instance()->GetCurrentDestination();

    const std::vector<std::vector<std::pair<std::string, std::string>>> records = {
        {{"action", "accept"},
         {"src", "10.0.0.1"},
         {"dst", "10.0.0.2"},
         {"proto", "tcp"},
         {"service", "80"},
         {"i/f_name", "eth0"}},
        {{"action", "drop"}, {"product", "gateway"}, {"rule", "3"}, {"note", "100% of %s"}},
        {{"action", "accept"}, {"product", std::string(5000, 'p')}},
    };
    std::vector<std::string> sent;
    for (const auto &fields : records) {
        Tarnwick::Record *record = new Tarnwick::Record();
        for (const auto &[name, text] : fields)
            record->SetField(name, text);
        char line[4096];
        // The expected text uses a 4095-byte limit, the same as Line's default, so the 5000-byte
        // product yields the 4094 characters checked below.
        record->ToString(sizeof(line) - 1, line);
        sent.push_back(line);
        destination->SendRecord(record);
    }
    ASSERT_EQ(sent[2].size(), 4094u);

    // The wait's result is not checked; the comparison below reports any lines that are missing.
    WaitFor([&] { return ReadLines(server.Received()).size() >= sent.size(); });
    // Order and bytes must match exactly, including the literal "100% of %s".
    EXPECT_EQ(ReadLines(server.Received()), sent);
}
