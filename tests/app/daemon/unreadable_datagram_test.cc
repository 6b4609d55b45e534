// A log server whose record cannot be read ends the run as a failed
// connection, run as a user would: the built tarnwick2syslog connects over
// loopback TCP to a LEA peer that accepts both sessions and answers each
// session request with a record datagram cut short. The library ends the
// sessions as it ends them after the log server's own end; the daemon must
// still tell a supervisor that its work was not done.
#include "app/support/daemon_runner.h"
#include "app/support/syslog_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <regex>
#include <thread>

#include "lea/client/lea_client.h"
#include "session/raw_peer.h"
#include "session/session/nexal_session.h"
#include "support/temp_dir.h"

namespace {

// The peer's side of one connection, on a thread of its own: every create
// session is accepted, every session request is answered with the bad
// record. It stops when the daemon closes the connection, or after ten
// quiet seconds.
class UnreadableRecordPeer {
public:
    UnreadableRecordPeer()
    {
        listen_ = bind_loopback_socket(SOCK_STREAM, &port_);
        listen(listen_, 1);
        thread_ = std::thread([this] { Serve(); });
    }
    UnreadableRecordPeer(const UnreadableRecordPeer &) = delete;
    UnreadableRecordPeer &operator=(const UnreadableRecordPeer &) = delete;
    ~UnreadableRecordPeer()
    {
        thread_.join();
        close(listen_);
    }
    uint16_t port() const { return port_; }

private:
    // Waits up to ten seconds for the descriptor to be readable.
    static bool Readable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 10000) > 0;
    }

    void Serve()
    {
        if (!Readable(listen_))
            return;
        const int fd = accept(listen_, nullptr, nullptr);
        // A record that announces one field and ends before it.
        const std::string cutShort = rawpeer::be32(1) + rawpeer::be32(0);
        std::string pending;
        char chunk[4096];
        ssize_t got = 0;
        while (Readable(fd) && (got = read(fd, chunk, sizeof chunk)) > 0) {
            pending.append(chunk, static_cast<size_t>(got));
            while (pending.size() >= 12 && pending.size() >= rawpeer::get_be32(pending, 0)) {
                const uint16_t type = rawpeer::get_be16(pending, 6);
                const uint32_t session = rawpeer::get_be32(pending, 8);
                pending.erase(0, rawpeer::get_be32(pending, 0));
                std::string answer;
                if (type == DGTYPE_CREATE_SESSION)
                    answer = rawpeer::encode(DGTYPE_SESSION_ACCEPTED, session);
                else if (type == NEXAL_LEA_INIT)
                    answer = rawpeer::encode(NEXAL_LEA_RECORD, session, cutShort);
                if (!answer.empty() && write(fd, answer.data(), answer.size()) < 0)
                    break;
            }
        }
        close(fd);
    }

    int listen_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

} // namespace

TEST(UnreadableDatagramTest, EndsTheRunAsAFailedConnection)
{
    TempDir dir;
    UnreadableRecordPeer peer;
    dir.write("t.conf", "nexal_ip = 127.0.0.1\nnexal_port = " + std::to_string(peer.port()) +
                            "\nsyslog_port = " + std::to_string(FreeUdpPort()) + "\n");

    const Outcome outcome = RunDaemon(dir.path(), {"-v", "-s", "t.conf"});
    const std::string failure =
        "log server 127.0.0.1 port " + std::to_string(peer.port()) +
        ": a datagram from the log server could not be read (demultiplexer result -1)";
    EXPECT_EQ(outcome.status, 249);
    EXPECT_EQ(outcome.err, "Connection to " + failure + "\n");
    const std::string out = std::regex_replace(outcome.out, std::regex("0x[0-9a-f]+"), "P");
    EXPECT_EQ(Count(out, "LeaEndHandler: end handler has been called for session P.\n"), 2) << out;
    EXPECT_TRUE(
        out.ends_with("Finished nexal_mainloop.\nTarnwick terminated with exit code -7 (" + failure + ")\n"))
        << out;
}
