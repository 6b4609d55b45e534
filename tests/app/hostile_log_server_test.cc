// The daemon against a log server that breaks off the secure channel's
// handshake: the one failure line keeps the SIC error number and its text,
// and adds the step that failed and why, without -V.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <thread>

#include "app/daemon_runner.h"
#include "app/syslog_server.h"
#include "support/temp_dir.h"

namespace {

// Listens on a loopback port of its own; one connection is accepted, its
// handshake answered with the version, and after the daemon's names it is
// closed, or reset.
class HostileLogServer {
public:
    explicit HostileLogServer(bool reset) : reset_(reset)
    {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            listen(listen_, 1) != 0 || getsockname(listen_, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~HostileLogServer()
    {
        if (thread_.joinable())
            thread_.join();
        if (listen_ >= 0)
            close(listen_);
    }
    int Port() const { return port_; }

private:
    // Reads what comes within the wait, at most 1 KiB.
    static void Drain(int fd, int waitMs)
    {
        pollfd p{fd, POLLIN, 0};
        char buf[1024];
        while (poll(&p, 1, waitMs) > 0 && recv(fd, buf, sizeof buf, 0) > 0) {
        }
    }

    void Serve()
    {
        // The daemon gives up on its own after its connect time-out; the
        // wait for it is bounded the same.
        pollfd p{listen_, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0)
            return;
        const int fd = accept(listen_, nullptr, nullptr);
        if (fd < 0)
            return;
        // The daemon's version and service, then the server's version.
        Drain(fd, 300);
        const unsigned char version[4] = {0x59, 0, 0, 0};
        send(fd, version, sizeof version, MSG_NOSIGNAL);
        // The daemon's own name and the server name it wants.
        Drain(fd, 300);
        if (reset_) {
            const linger abort_on_close{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
        }
        close(fd);
    }

    bool reset_;
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(HostileLogServerTest, TheFailureLineNamesTheStepAndWhy)
{
    const struct {
        bool reset;
        const char *reason;
    } cases[] = {
        {false, "peer closed the connection"},
        {true, "connection reset by peer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        const TempDir dir;
        HostileLogServer server(c.reset);
        ASSERT_GT(server.Port(), 0);
        dir.write("t.conf", "nexal_ip = 127.0.0.1\nnexal_auth_port = " + std::to_string(server.Port()) +
                                "\nsyslog_port = " + std::to_string(FreeUdpPort()) + "\n");
        const Outcome outcome = RunDaemon(dir.path(), {"-s", "t.conf"}, {"TZ=UTC", "NEXALDIR=" + dir.path()});
        EXPECT_EQ(outcome.status, 249) << outcome.out << outcome.err;
        const std::string line =
            std::string("Connection to log server 127\\.0\\.0\\.1 port [0-9]+: the secure "
                        "channel refused the connection \\(SIC error 147: SIC Error for "
                        "lea: Authentication error; sic_client_handler at name length: ") +
            c.reason + "\\)\n";
        EXPECT_TRUE(std::regex_match(outcome.err, std::regex(line))) << outcome.err;
    }
}

} // namespace
