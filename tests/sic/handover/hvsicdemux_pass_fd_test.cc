// Passing a connection's descriptor between processes: what the sender
// puts on the wire arrives as the same TCP socket with its record, and the
// receiver refuses (and closes) everything else a local process could send.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/net/sockets.h"
#include "sic/handover/handover_test_support.h"
#include "sic/handover/sic_handover.h"

namespace {

// Compares device and inode, so two descriptor numbers for one socket count as the same file.
bool same_file(int a, int b)
{
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_ino == sb.st_ino && sa.st_dev == sb.st_dev;
}

// A datagram pair whose receiving end learns its senders' credentials.
struct Pair {
    int send = -1;
    int recv = -1;
    Pair()
    {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, sv), 0);
        send = sv[0];
        recv = sv[1];
        const int on = 1;
        // With SO_PASSCRED the receiving end gets each sender's credentials, which lets the
        // receiver refuse a sender of another user.
        EXPECT_EQ(setsockopt(recv, SOL_SOCKET, SO_PASSCRED, &on, sizeof on), 0);
    }
    ~Pair()
    {
        // Each case of the refusal test makes a pair of its own, so nothing left on one pair
        // reaches the next case.
        close(send);
        close(recv);
    }
};

// Sends a small record with the descriptors as one control message.
void send_fds(int sock, const std::vector<int> &fds)
{
    // The tests here check only the descriptor that arrives, not these bytes.
    const unsigned char bytes[] = {4, 0, 1, 0};
    iovec iov = {const_cast<unsigned char *>(bytes), sizeof bytes};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    std::vector<unsigned char> control(CMSG_SPACE(fds.size() * sizeof(int)));
    // With no descriptors msg_control stays null, so the datagram carries no control message at
    // all: the "no descriptor" case.
    if (!fds.empty()) {
        msg.msg_control = control.data();
        msg.msg_controllen = control.size();
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
        memcpy(CMSG_DATA(c), fds.data(), fds.size() * sizeof(int));
    }
    // The assertion returns only from this helper; its failure still marks the test, which the
    // forked child reports through its exit status.
    ASSERT_EQ(sendmsg(sock, &msg, 0), ssize_t(sizeof bytes));
}

int receive(int sock, int *len = nullptr)
{
    unsigned char buf[SIC_HVSICDEMUX_MSG_MAX];
    int got = -1;
    const int fd = hvsicdemux_receive_fd(sock, buf, sizeof buf, &got);
    if (len)
        *len = got;
    return fd;
}

TEST(HvsicdemuxPassFd, MigrationDeliversTheTcpSocketAndItsRecord)
{
    SicServer server = {};
    server.port = 19009;
    const std::string sic_name = "cn=pass_fd," + std::to_string(getpid());
    char name[HVSICDEMUX_UDS_NAME_SIZE];
    // The receiver's socket is named from port and SIC name; migration finds it by computing the
    // same name from server.port and sic_name.
    ASSERT_GT(hvsicdemux_generate_uds_name(server.port, sic_name.c_str(), name), 0);
    const int uds = hvsicdemux_uds_open(name);
    ASSERT_GE(uds, 0);
    const int tcp = socket(AF_INET, SOCK_STREAM, 0);
    SicHvsicdemuxMsg *record = sic_hvsicdemux_uds_msg_data_init();
    // One tuple in state 17 with 5 bytes of data: "cn=x" and its NUL.
    ASSERT_EQ(sic_hvsicdemux_add_tuple(record, 17, 5, "cn=x"), 0);

    ASSERT_EQ(sic_server_hvsicdemux_migration(tcp, &server, record, sic_name.c_str()), 0);
    unsigned char buf[SIC_HVSICDEMUX_MSG_MAX];
    int len = -1;
    const int fd = hvsicdemux_receive_fd(uds, buf, sizeof buf, &len);
    ASSERT_GE(fd, 0);
    // The socket arrives under a new number, but it is the same socket, with close-on-exec set on
    // the copy.
    EXPECT_NE(fd, tcp);
    EXPECT_TRUE(same_file(fd, tcp));
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // The whole record arrives: its length equals the record's total_len.
    EXPECT_EQ(len, record->total_len);
    SicHvsicdemuxMsg *back = sic_hvsicdemux_uds_msg_data_init();
    ASSERT_EQ(sic_hvsicdemux_uds_serial(SIC_HVSICDEMUX_DESERIALIZE, buf, len, back), 0);
    ASSERT_EQ(back->count, 1);
    EXPECT_STREQ(reinterpret_cast<char *>(back->tuples[0].data), "cn=x");

    // No one serves another name.
    EXPECT_EQ(sic_server_hvsicdemux_migration(tcp, &server, record, "cn=nobody,o=pass_fd"), -1);
    sic_hvsicdemux_uds_free(&back);
    sic_hvsicdemux_uds_free(&record);
    close(fd);
    close(tcp);
    close(uds);
}

TEST(HvsicdemuxPassFd, DelegationNamesTheLocalSystemForAnEmptyName)
{
    SicServer server = {};
    server.port = 19011;
    char local[256];
    // An empty name in the delegation stands for this local name, so the receiver listens under
    // it.
    ASSERT_EQ(hvsicdemux_append_local_sic_vrid(local), 0);
    char name[HVSICDEMUX_UDS_NAME_SIZE];
    ASSERT_GT(hvsicdemux_generate_uds_name(server.port, local, name), 0);
    const int uds = hvsicdemux_uds_open(name);
    ASSERT_GE(uds, 0);
    FwConn conn = {};
    conn.fd = socket(AF_INET, SOCK_STREAM, 0);
    SicHvsicdemuxMsg *record = sic_hvsicdemux_uds_msg_data_init();

    ASSERT_EQ(sic_server_hvsicdemux_delegate_connection(&conn, &server, record, ""), 0);
    const int fd = receive(uds);
    EXPECT_TRUE(same_file(fd, conn.fd));
    close(fd);
    close(uds);
    // With the receiver gone the hand-over fails.
    EXPECT_EQ(sic_server_hvsicdemux_delegate_connection(&conn, &server, record, ""), -1);
    sic_hvsicdemux_uds_free(&record);
    close(conn.fd);
}

TEST(HvsicdemuxPassFd, RefusesAndClosesAnythingButOneTcpSocket)
{
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const int tcp = socket(AF_INET, SOCK_STREAM, 0);
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    const int unix_stream = socket(AF_UNIX, SOCK_STREAM, 0);
    struct Case {
        const char *what;
        std::vector<int> fds;
        bool taken;
    } cases[] = {
        {"one TCP socket", {tcp}, true},
        {"no descriptor", {}, false},
        {"a pipe", {pipe_fds[0]}, false},
        {"a UDP socket", {udp}, false},
        {"a Unix stream socket", {unix_stream}, false},
        {"two TCP sockets", {tcp, tcp}, false},
        {"more than the control area holds", std::vector<int>(40, tcp), false},
    };
    for (const Case &c : cases) {
        Pair pair;
        // Counted after the pair is made, so its two sockets do not show as a leak; an equal count
        // afterwards means every refused descriptor was closed by the receiver.
        const int before = open_fds();
        send_fds(pair.send, c.fds);
        const int fd = receive(pair.recv);
        EXPECT_EQ(fd >= 0, c.taken) << c.what;
        if (fd >= 0)
            close(fd);
        EXPECT_EQ(open_fds(), before) << c.what;
    }
    for (int fd : {pipe_fds[0], pipe_fds[1], tcp, udp, unix_stream})
        close(fd);
}

TEST(HvsicdemuxPassFd, RefusesASenderOfAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    Pair pair;
    const int tcp = socket(AF_INET, SOCK_STREAM, 0);
    const int before = open_fds();
    // Flushing before the fork keeps buffered output from being written by both processes.
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group is dropped first, since setgid no longer works once the user id is not root;
        // 65534 is taken as another user.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        send_fds(pair.send, {tcp});
        // Exit 1 reports a failed send to the parent, which requires 0.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The descriptor came from another user, so it is refused and nothing is left open.
    EXPECT_EQ(receive(pair.recv), -1);
    EXPECT_EQ(open_fds(), before);
    // The same from this process is taken.
    send_fds(pair.send, {tcp});
    const int fd = receive(pair.recv);
    EXPECT_GE(fd, 0);
    close(fd);
    close(tcp);
}

TEST(HvsicdemuxPassFd, RefusesBadArguments)
{
    unsigned char buf[8];
    int len;
    // A null buffer, a negative socket and a zero buffer length are each refused with -1.
    EXPECT_EQ(hvsicdemux_receive_fd(3, nullptr, 8, &len), -1);
    EXPECT_EQ(hvsicdemux_receive_fd(-1, buf, 8, &len), -1);
    EXPECT_EQ(hvsicdemux_receive_fd(3, buf, 0, &len), -1);
    SicServer server = {};
    // A null record, and then also a null server, make migration fail.
    EXPECT_EQ(sic_server_hvsicdemux_migration(3, &server, nullptr, "cn=x"), -1);
    EXPECT_EQ(sic_server_hvsicdemux_migration(3, nullptr, nullptr, "cn=x"), -1);
}

} // namespace
