// The receiving side of a hand-over: the record taken off the socket with
// its descriptor, and replayed into a handshake that must be in each
// tuple's state.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sic/fuzz_loop_support.h"
#include "sic/handover/handover_test_support.h"
#include "sic/handover/internal/hvsicdemux_fd_message.h"
#include "sic/handover/internal/hvsicdemux_receiver.h"
#include "sic/handover/sic_handover.h"
#include "sic/server/internal/sic_server_internal.h"
#include "sic/sic_conn_test_support.h"
#include "sic/sic_lines_test_support.h"

namespace {

// Stands in for the server handshake: records each call and moves to the
// state that follows in the current protocol's order.
std::vector<std::string> calls;
int result_of_call = 1;

int step(FwConn *conn, void *data, int len)
{
    calls.push_back(std::to_string(conn->value) + ":" +
                    std::string(static_cast<char *>(data) ? static_cast<char *>(data) : "", size_t(len)));
    static const int next[][2] = {{1, 2}, {2, 3}, {3, 10}, {10, 11}, {11, 16}, {16, 17}, {17, 4}};
    for (const auto &n : next) {
        if (n[0] == conn->value) {
            conn->value = n[1];
            break;
        }
    }
    return result_of_call;
}

class HvsicdemuxReplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls.clear();
        result_of_call = 1;
        conn_.value = SICS_VERSION;
    }
    void TearDown() override { sic_hvsicdemux_uds_free(&msg_); }

    void add(int state, const std::string &data)
    {
        ASSERT_EQ(sic_hvsicdemux_add_tuple(msg_, state, int(data.size()), data.data()), 0);
    }

    FwConn conn_ = {};
    SicHvsicdemuxMsg *msg_ = sic_hvsicdemux_uds_msg_data_init();
};

TEST_F(HvsicdemuxReplay, FeedsEachTupleInItsState)
{
    add(1, "VVVV");
    add(2, "");
    add(3, "SSSS");
    add(10, "LLLL");
    add(11, std::string("cn=c", 5));
    add(16, "LLLL");
    add(17, std::string("local_sic_name12", 17));
    EXPECT_EQ(hvsicdemux__replay(&conn_, msg_, step), 1);
    const std::vector<std::string> want = {"1:VVVV",
                                           "2:",
                                           "3:SSSS",
                                           "10:LLLL",
                                           std::string("11:cn=c", 8),
                                           "16:LLLL",
                                           std::string("17:local_sic_name", 18)};
    EXPECT_EQ(calls, want);
    EXPECT_EQ(conn_.value, 4);
}

TEST_F(HvsicdemuxReplay, StopsAtTheFirstTupleThatDoesNotFit)
{
    Lines lines;
    add(3, "SSSS");
    EXPECT_EQ(hvsicdemux__replay(&conn_, msg_, step), -1);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(lines.has("sic_server_hvsicdemux_uds_handler: state mahcine mismatch"));
}

TEST_F(HvsicdemuxReplay, HandlerResults)
{
    struct Case {
        int result;
        int tuples;
        int rc;
    } cases[] = {{-1, 1, -1}, {-1, 2, -1}, {0, 2, -1}, {0, 1, 0}};
    for (const Case &c : cases) {
        SetUp();
        sic_hvsicdemux_uds_free(&msg_);
        msg_ = sic_hvsicdemux_uds_msg_data_init();
        add(1, "VVVV");
        if (c.tuples > 1)
            add(2, "");
        result_of_call = c.result;
        EXPECT_EQ(hvsicdemux__replay(&conn_, msg_, step), c.rc) << c.result << " " << c.tuples;
        EXPECT_EQ(calls.size(), 1u);
    }
}

TEST(HvsicdemuxReceiveRecord, TakesTheRecordWithItsDescriptor)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, sv), 0);
    const int on = 1;
    ASSERT_EQ(setsockopt(sv[1], SOL_SOCKET, SO_PASSCRED, &on, sizeof on), 0);
    const int tcp = socket(AF_INET, SOCK_STREAM, 0);
    auto send = [&](const std::vector<unsigned char> &bytes) {
        ASSERT_EQ(hvsicdemux__send_with_fd(sv[0], nullptr, 0, tcp, bytes.data(), bytes.size(), 0),
                  ssize_t(bytes.size()));
    };
    int fd = -1;
    SicHvsicdemuxMsg *msg = nullptr;
    send({0x0c, 0, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(hvsicdemux__receive_record(sv[1], &fd, &msg), 0);
    EXPECT_GE(fd, 0);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->count, 1);
    EXPECT_EQ(msg->tuples[0].state, 2);
    close(fd);
    sic_hvsicdemux_uds_free(&msg);

    // A record that does not read back: the descriptor is closed.
    const int before = open_fds();
    send({0x0c, 0, 1, 1, 2, 0, 0, 0, 1, 0, 0, 0});
    fd = -1;
    ASSERT_EQ(hvsicdemux__receive_record(sv[1], &fd, &msg), -1);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(msg, nullptr);
    EXPECT_EQ(open_fds(), before);
    close(tcp);
    close(sv[0]);
    close(sv[1]);
}

// The receiver's fuzz target makes its TCP peers with a blocking connect
// while the fuzzer's watchdog signal may arrive. Here the connect blocks
// on a listener whose queue is full, a signal interrupts it, and the queue
// is drained afterwards: the connection must still be made.
std::atomic<bool> signalled{false};

void on_signal(int)
{
    signalled = true;
}

TEST(HvsicdemuxReceiverFuzzPeer, AConnectInterruptedByASignalStillConnects)
{
    struct sigaction action = {}, saved = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: connect() returns EINTR
    ASSERT_EQ(sigaction(SIGUSR2, &action, &saved), 0);

    uint16_t port = 0;
    const int lfd = listen_loopback(&port);
    ASSERT_GE(lfd, 0);
    ASSERT_EQ(listen(lfd, 0), 0); // room for one waiting connection
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = port;
    const int filler = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);

    signalled = false;
    std::atomic<bool> done{false}, in_connect{true}, signalled_in_connect{false};
    const pthread_t main_thread = pthread_self();
    std::thread peer([&] {
        // Signals while the connect waits, then room in the queue.
        const auto drain_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (!done && std::chrono::steady_clock::now() < drain_at) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (in_connect) {
                signalled_in_connect = true;
                pthread_kill(main_thread, SIGUSR2);
            }
        }
        while (!done) {
            pollfd p = {lfd, POLLIN, 0};
            if (poll(&p, 1, 20) > 0)
                close(accept(lfd, nullptr, nullptr));
        }
    });
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(fuzz_connect(client, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0) << strerror(errno);
    in_connect = false;
    done = true;
    peer.join();
    EXPECT_TRUE(signalled);
    EXPECT_TRUE(signalled_in_connect);
    close(client);
    close(filler);
    close(lfd);
    sigaction(SIGUSR2, &saved, nullptr);
}

} // namespace
