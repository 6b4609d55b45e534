// The daemon against a log server that breaks off the secure channel's
// handshake: the one failure line keeps the SIC error number and its text,
// and adds the step that failed and why, without -V.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <thread>

#include "app/support/daemon_runner.h"
#include "app/support/man_page_lines.h"
#include "app/support/syslog_server.h"
#include "support/temp_dir.h"

namespace {

// A text of the handshake: its length with the NUL, big-endian, then the
// bytes and the NUL.
std::string WireText(const std::string &text)
{
    const uint32_t len = htonl(uint32_t(text.size() + 1));
    return std::string(reinterpret_cast<const char *>(&len), 4) + text + std::string(1, '\0');
}

// Listens on a loopback port of its own; one connection is accepted, its
// handshake answered with the version, and after the daemon's names it is
// closed, or reset. With a method the server first sends its name and
// offers that method alone, and breaks off once the daemon chose it and
// began the method.
class HostileLogServer {
public:
    explicit HostileLogServer(bool reset, const char *method = nullptr) : reset_(reset), method_(method)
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
    // Reads what comes within the wait, each read at most 1 KiB.
    static std::string Drain(int fd, int waitMs)
    {
        pollfd p{fd, POLLIN, 0};
        char buf[1024];
        std::string got;
        ssize_t n;
        while (poll(&p, 1, waitMs) > 0 && (n = recv(fd, buf, sizeof buf, 0)) > 0)
            got.append(buf, size_t(n));
        return got;
    }

    // The last of the daemon's two names: the server name it wants, which
    // the server then gives as its own.
    static std::string WantedName(const std::string &names)
    {
        if (names.size() < 4)
            return "";
        const auto *b = reinterpret_cast<const unsigned char *>(names.data());
        const size_t own = size_t(b[0]) << 24 | size_t(b[1]) << 16 | size_t(b[2]) << 8 | b[3];
        if (own == 0 || names.size() < 8 + own)
            return "";
        const std::string wanted = names.substr(8 + own);
        return wanted.empty() ? "" : wanted.substr(0, wanted.size() - 1);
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
        const std::string names = Drain(fd, 300);
        if (method_) {
            const uint32_t one = htonl(1);
            const std::string offer = WireText(WantedName(names)) +
                                      std::string(reinterpret_cast<const char *>(&one), 4) +
                                      WireText(method_);
            send(fd, offer.data(), offer.size(), MSG_NOSIGNAL);
            // The daemon's choice and the method's first bytes.
            Drain(fd, 300);
        }
        if (reset_) {
            const linger abort_on_close{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
        }
        close(fd);
    }

    bool reset_;
    const char *method_;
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
        EXPECT_TRUE(DaemonPagesQuote(outcome.err));
    }
}

// The same inside "ssl": the line names the method's step.
TEST(HostileLogServerTest, TheFailureLineNamesTheStepOfTheSslMethod)
{
    const TempDir dir;
    const std::string password = dir.write("password", "Tw-onetime-7\n");
    chmod(password.c_str(), 0600);
    const Outcome put = RunPutKey(dir.path(), {"--dir", dir.path(), "--method", "ssl", "--peer", "127.0.0.1",
                                               "--password-file", password});
    ASSERT_EQ(put.status, 0) << put.err;
    HostileLogServer server(false, "ssl");
    ASSERT_GT(server.Port(), 0);
    dir.write("t.conf", "nexal_ip = 127.0.0.1\nnexal_auth_port = " + std::to_string(server.Port()) +
                            "\nauth_type = ssl\nsyslog_port = " + std::to_string(FreeUdpPort()) + "\n");
    const Outcome outcome = RunDaemon(dir.path(), {"-s", "t.conf"}, {"TZ=UTC", "NEXALDIR=" + dir.path()});
    EXPECT_EQ(outcome.status, 249) << outcome.out << outcome.err;
    const std::string line =
        "Connection to log server 127\\.0\\.0\\.1 port [0-9]+: the secure channel refused "
        "the connection \\(SIC error 147: SIC Error for lea: Authentication error; "
        "auth_SSLdh_clnt_handler at start: peer closed the connection\\)\n";
    EXPECT_TRUE(std::regex_match(outcome.err, std::regex(line))) << outcome.err;
    EXPECT_TRUE(DaemonPagesQuote(outcome.err));
}

} // namespace
