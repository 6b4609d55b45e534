// Connects, accepts and large transfers over loopback TCP: exactly one
// outcome per connect, sockets not left behind, peer addresses.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "fwasync_fixture.h"
#include "runtime/conn/fwasync_connect.h"

namespace {

// A listening TCP socket on the loopback (or, dual, on [::] for both families).
int listen_on(int family, bool dual, uint16_t *port, int backlog = 16)
{
    // With dual, IPV6_V6ONLY is cleared and the socket binds to [::] for both families; otherwise
    // it is set and the socket binds to ::1. Port 0 lets the kernel choose.
    int fd = socket(family, SOCK_STREAM, 0);
    sockaddr_storage sa{};
    socklen_t len;
    if (family == AF_INET) {
        auto *sin = reinterpret_cast<sockaddr_in *>(&sa);
        sin->sin_family = AF_INET;
        sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof(*sin);
    } else {
        int off = dual ? 0 : 1;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
        auto *sin6 = reinterpret_cast<sockaddr_in6 *>(&sa);
        sin6->sin6_family = AF_INET6;
        sin6->sin6_addr = dual ? in6addr_any : in6addr_loopback;
        len = sizeof(*sin6);
    }
    // Returns -1 if bind or listen fails, without closing the socket.
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), len) < 0 || listen(fd, backlog) < 0)
        return -1;
    // len is both input and output here. The port read back stays in network byte order, and
    // callers use it as such.
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    *port = family == AF_INET ? reinterpret_cast<sockaddr_in *>(&sa)->sin_port
                              : reinterpret_cast<sockaddr_in6 *>(&sa)->sin6_port;
    return fd;
}

// Outcomes of one connect.
struct Outcome {
    // calls counts callback runs; failures counts those given a null connection. in_call is set by
    // the test only around the connect call, so inside_call records a callback run during that
    // call.
    int calls = 0;
    int failures = 0;
    bool inside_call = false;
    bool in_call = false;
    FwConn *conn = nullptr;
};

int on_connect(FwConn *c, void *opaque, int)
{
    Outcome *o = static_cast<Outcome *>(opaque);
    o->calls++;
    if (!c)
        o->failures++;
    if (o->in_call)
        o->inside_call = true;
    o->conn = c;
    return 0;
}

class ConnectTest : public FwasyncTest {};

TEST_F(ConnectTest, OneOutcomeForRefusedSuccessfulAndSynchronouslyFailedConnects)
{
    uint16_t port;
    int lfd = listen_on(AF_INET, false, &port);
    ASSERT_GE(lfd, 0);
    fds.push_back(lfd);
    uint16_t closed_port;
    // A port taken by a listener that is closed at once. Nothing listens on it, so a connect there
    // is refused.
    int gone = listen_on(AF_INET, false, &closed_port);
    close(gone);

    struct Case {
        const char *what;
        uint16_t port;
        int failures;
    };
    for (const Case &tc : {Case{"listening", port, 0}, Case{"refused", closed_port, 1}}) {
        Outcome o;
        o.in_call = true;
        FwConn *c = fwasync_connect_e(env, htonl(INADDR_LOOPBACK), tc.port, 0, on_connect, &o, 0);
        o.in_call = false;
        ASSERT_NE(c, nullptr) << tc.what;
        ASSERT_TRUE(run_until([&] { return o.calls > 0; })) << tc.what;
        // Extra loop turns give a second, unwanted callback a chance to show up.
        run_turns(3);
        EXPECT_EQ(o.calls, 1) << tc.what;
        EXPECT_EQ(o.failures, tc.failures) << tc.what;
        EXPECT_FALSE(o.inside_call) << tc.what;
    }

    // A connect that fails at once (an IPv6 socket given an IPv4 peer): one
    // call, null, and the socket is closed once, by the call.
    Outcome o;
    // An IPv6 socket given an IPv4 destination fails at once. The call returns null after running
    // the callback synchronously.
    int fd = socket(AF_INET6, SOCK_STREAM, 0);
    inx_addr_hvt dst;
    xaddr_from_addr(htonl(INADDR_LOOPBACK), &dst);
    EXPECT_EQ(fwasync_make_connection_e_ex(env, fd, &dst, port, on_connect, &o, 0), nullptr);
    EXPECT_EQ(o.calls, 1);
    EXPECT_EQ(o.failures, 1);
    errno = 0;
    // F_GETFD failing with EBADF shows fd is no longer open.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(ConnectTest, ConnectTimeoutReportsOnceAndAbortEndsAPendingConnect)
{
    // A listener whose queue is full leaves further connects pending.
    uint16_t port;
    // A backlog of 0 plus three nonblocking connects fill the queue. The pause gives the kernel
    // time to settle them.
    int lfd = listen_on(AF_INET, false, &port, 0);
    ASSERT_GE(lfd, 0);
    fds.push_back(lfd);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = port;
    for (int i = 0; i < 3; i++) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(fd, reinterpret_cast<sockaddr *>(&sin), sizeof(sin));
        fds.push_back(fd);
    }
    usleep(50000);

    Outcome timed;
    // This connect has 100 as its last argument and the other has 0. Only the first is expected to
    // report, and it reports a failure.
    ASSERT_NE(fwasync_connect_e(env, htonl(INADDR_LOOPBACK), port, 0, on_connect, &timed, 100), nullptr);
    Outcome aborted;
    FwConn *pending = fwasync_connect_e(env, htonl(INADDR_LOOPBACK), port, 0, on_connect, &aborted, 0);
    ASSERT_NE(pending, nullptr);
    if (!pending->connecting)
        GTEST_SKIP() << "the system accepted the connect despite the full queue";
    // An aborted pending connect returns 0, and its callback is never run, even after the timed
    // one has reported.
    EXPECT_EQ(fwasync_abort_connect(pending), 0);
    ASSERT_TRUE(run_until([&] { return timed.calls > 0; }));
    run_turns(2);
    EXPECT_EQ(timed.calls, 1);
    EXPECT_EQ(timed.failures, 1);
    EXPECT_EQ(aborted.calls, 0);
}

TEST_F(ConnectTest, DualStackReportsOnceAndClosesTheUnusedSocket)
{
    uint16_t port;
    int lfd = listen_on(AF_INET6, true, &port);
    ASSERT_GE(lfd, 0);
    fds.push_back(lfd);
    struct Case {
        const char *what;
        bool offer6;
        int mask;
        int failures;
    };
    // Masks 0x3 and 0x2 are passed as given. With mask 0x2 and no IPv6 address offered, the
    // connect returns null.
    for (const Case &tc : {Case{"IPv6 wins", true, 0x3, 0}, Case{"IPv4 only offered", false, 0x3, 0},
                           Case{"no valid protocol", false, 0x2, 1}}) {
        uaddr_hvt dst{};
        dst.ipv4 = htonl(INADDR_LOOPBACK);
        if (tc.offer6)
            dst.ipv6 = hv_in6addr_loopback;
        Outcome o;
        // lowest_free_fd taken before the call shows which descriptor numbers the call uses and
        // leaves open.
        int probe = lowest_free_fd();
        FwConn *c = fwasync_connect_e_bindopt_wrp(env, &dst, port, 0, on_connect, &o, 0, nullptr, tc.mask);
        EXPECT_EQ(c != nullptr, tc.failures == 0) << tc.what;
        if (c) {
            // Two sockets were made at the two lowest numbers; only the one
            // in use stays open.
            EXPECT_TRUE(c->fd == probe || c->fd == probe + 1) << tc.what;
            // For example, with probe 5: if the connection kept fd 5, then 6 was closed and is the
            // lowest free; if it kept 6, then 5 is free.
            EXPECT_EQ(lowest_free_fd(), c->fd == probe ? probe + 1 : probe) << tc.what;
        } else {
            EXPECT_EQ(lowest_free_fd(), probe) << tc.what;
        }
        // Its result is not asserted: the call counts below are checked whether or not the wait
        // succeeded.
        run_until([&] { return o.calls > 0; });
        run_turns(3);
        EXPECT_EQ(o.calls, 1) << tc.what;
        EXPECT_EQ(o.failures, tc.failures) << tc.what;
    }
}

TEST_F(ConnectTest, ConnectByNameThatDoesNotResolveClosesItsSocket)
{
    Outcome o;
    int probe = lowest_free_fd();
    // An unknown service makes the call return null with no callback, and the probe shows no
    // descriptor was left open.
    EXPECT_EQ(fwasync_connect_ipv6_e(env, 1, "127.0.0.1", "no-such-service-here", 0, on_connect, &o, 0),
              nullptr);
    EXPECT_EQ(lowest_free_fd(), probe);
    EXPECT_EQ(o.calls, 0);
}

// The accepted end of a connection, made as the server side does it.
struct Accepted {
    FwConn *conn = nullptr;
    fwd_env *env = nullptr;
};

int on_accept(int lfd, void *opaque)
{
    Accepted *a = static_cast<Accepted *>(opaque);
    // If accept fails, conn stays null and the test's wait on acc.conn does not end.
    int fd = fwasync_accept(lfd);
    if (fd >= 0)
        a->conn = fwasync_new_conn_e(a->env, fd);
    return 0;
}

TEST_F(ConnectTest, AcceptedConnectionsKnowTheirPeerAndThatItIsLocal)
{
    struct Case {
        const char *what;
        int listen_family;
        bool dual;
        int client_family;
        int peer_type;
    };
    const Case cases[] = {
        {"IPv4", AF_INET, false, AF_INET, XADDR_IPV4},
        {"IPv6", AF_INET6, false, AF_INET6, XADDR_IPV6},
        {"IPv4 mapped into IPv6", AF_INET6, true, AF_INET, XADDR_IPV4},
    };
    for (const Case &tc : cases) {
        uint16_t port;
        int lfd = listen_on(tc.listen_family, tc.dual, &port);
        ASSERT_GE(lfd, 0) << tc.what;
        fds.push_back(lfd);
        Accepted acc{nullptr, env};
        T_event_set_socket_e(env, lfd, on_accept, &acc);

        inx_addr_hvt dst;
        if (tc.client_family == AF_INET)
            xaddr_from_addr(htonl(INADDR_LOOPBACK), &dst);
        else
            xaddr_from_addr6(&hv_in6addr_loopback, &dst);
        Outcome o;
        ASSERT_NE(fwasync_connect_e_ex(
                      env, &dst, port, 0,
                      [](FwConn *c, void *op, int) {
                          static_cast<Outcome *>(op)->conn = c;
                          static_cast<Outcome *>(op)->calls++;
                          return 1;
                      },
                      &o, 0),
                  nullptr);
        ASSERT_TRUE(run_until([&] { return acc.conn && o.calls > 0; })) << tc.what;
        ASSERT_NE(o.conn, nullptr) << tc.what;
        EXPECT_EQ(acc.conn->peer_addr.type, tc.peer_type) << tc.what;
        // The accepted end sees the client's local port as its peer port.
        EXPECT_EQ(acc.conn->peer_port, o.conn->local_port) << tc.what;
        EXPECT_EQ(o.conn->peer_port, port) << tc.what;
        EXPECT_EQ(o.conn->peer_addr.type, tc.client_family == AF_INET ? XADDR_IPV4 : XADDR_IPV6) << tc.what;
        // addrs->peer holds the raw socket address, whose family matches the client's family.
        EXPECT_EQ(reinterpret_cast<const sockaddr *>(o.conn->addrs->peer)->sa_family, tc.client_family)
            << tc.what;
        EXPECT_TRUE(fcntl(acc.conn->fd, F_GETFL) & O_NONBLOCK) << tc.what;
        EXPECT_EQ(fwasync_islocal(acc.conn), 1) << tc.what;
        EXPECT_EQ(fwasync_islocal(o.conn), 1) << tc.what;

        // The socket queries agree with what the connections recorded; the
        // IPv4-only form refuses an IPv6 address.
        inx_addr_hvt addr;
        uint16_t queried_port = 0;
        EXPECT_EQ(fwasync_getpeeraddr_ex(acc.conn->fd, &addr, &queried_port), 0) << tc.what;
        EXPECT_EQ(addr.type, tc.peer_type) << tc.what;
        EXPECT_EQ(queried_port, o.conn->local_port) << tc.what;
        EXPECT_EQ(fwasync_getsockaddr_ex(o.conn->fd, &addr, &queried_port), 0) << tc.what;
        EXPECT_EQ(queried_port, o.conn->local_port) << tc.what;
        // A null address pointer makes the query fail.
        EXPECT_EQ(fwasync_getpeeraddr_ex(o.conn->fd, nullptr, &queried_port), -1) << tc.what;
        uint32_t v4;
        // The IPv4-only query succeeds only when the peer is IPv4.
        EXPECT_EQ(fwasync_getpeeraddr(o.conn->fd, &v4, &queried_port), tc.peer_type == XADDR_IPV4 ? 0 : -1)
            << tc.what;
        // The listener's event is removed before both ends are closed. The turns that follow let
        // the loop finish the closes.
        T_event_del_socket_e(env, lfd);
        fwasync_end_conn(acc.conn);
        fwasync_end_conn(o.conn);
        run_turns(2);
    }
}

TEST_F(ConnectTest, AddressParametersFillTheHalfThatWorksAndLeaveTheOther)
{
    // A bound socket that is not connected has a local address but no peer.
    uint16_t port;
    int fd = listen_on(AF_INET, false, &port);
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
    unsigned char local_sa[28], peer_sa[28];
    inx_addr_hvt local{}, peer{};
    // peer is preset to XADDR_IPV6 and peer_port to 7, so unchanged values show the failed peer
    // half was left alone.
    peer.type = XADDR_IPV6;
    uint16_t local_port = 0, peer_port = 7;
    // The socket is bound but not connected, so the call returns -1. It still fills the local
    // half.
    EXPECT_EQ(fwasync_conn_params_ex(fd, local_sa, peer_sa, &local, &local_port, &peer, &peer_port), -1);
    EXPECT_EQ(local.type, XADDR_IPV4);
    EXPECT_EQ(local.ipv4, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(local_port, port);
    EXPECT_EQ(peer.type, XADDR_IPV6);
    EXPECT_EQ(peer_port, 7);
}

// A 5,000,000-byte large buffer: the sender's handler gets one drain call,
// after the last piece; the receiver gets the whole buffer in one call.
struct Transfer {
    std::vector<char> out;
    std::vector<char> in;
    int drains = 0;
    int drain_value = -1;
    uint32_t max_outbuf = 0;
    int received = 0;
    int received_value = -1;
    bool same = false;
    FwConn *receiver = nullptr;
};
// Global because the handlers receive only the connection, data and length, not the Transfer.
Transfer *xfer;

int sender(FwConn *c, void *data, int)
{
    // max_outbuf keeps the largest outbuf_size seen on any handler call. The final check bounds
    // it.
    xfer->max_outbuf = std::max(xfer->max_outbuf, c->outbuf_size);
    // A call with null data is the drain notice. Its value is recorded and the connection paused.
    if (!data) {
        xfer->drains++;
        xfer->drain_value = c->value;
        fwasync_pause_async(c);
    }
    return 1;
}

int on_sender_connected(FwConn *c, void *, int)
{
    // A failed connect leaves nothing to send.
    if (!c)
        return 0;
    c->handler = sender;
    // The large buffer is sent with value 9. A failed start returns -1.
    return fwasync_send_large_buf(c, xfer->out.data(), int(xfer->out.size()), 9) == 0 ? 1 : -1;
}

int receiver(FwConn *c, void *data, int len)
{
    // Value 7 marks the call that delivers the whole large buffer requested below.
    if (c->value == 7) {
        xfer->received++;
        xfer->received_value = c->value;
        xfer->same = len == int(xfer->out.size()) && memcmp(data, xfer->out.data(), xfer->out.size()) == 0;
        fwasync_conn_done_read(c);
        fwasync_pause_async(c);
        return 1;
    }
    uint32_t be;
    // The first 4 bytes are read as a big-endian length, and the large buffer is sized to it.
    memcpy(&be, data, 4);
    xfer->in.resize(ntohl(be));
    return fwasync_get_large_buf(c, xfer->in.data(), int(xfer->in.size()), 7) == 0 ? 1 : -1;
}

int on_receiver_accept(int lfd, void *opaque)
{
    // The accepted socket is passed straight to fwasync_new_conn_e.
    FwConn *c = fwasync_new_conn_e(static_cast<fwd_env *>(opaque), fwasync_accept(lfd));
    xfer->receiver = c;
    c->handler = receiver;
    // Asks for 4 bytes first, so the receiver's first call gets only the length.
    fwasync_conn_get(c, 4);
    fwasync_set_events(c);
    return 0;
}

TEST_F(ConnectTest, LargeBufferArrivesWholeWithOneDrainCall)
{
    Transfer t;
    xfer = &t;
    t.out.resize(5000000);
    // The fill depends on both the position and the 4096-byte block number, so a shifted or
    // repeated stretch fails the byte comparison.
    for (size_t i = 0; i < t.out.size(); i++)
        t.out[i] = char(i * 7 + i / 4096);
    uint16_t port;
    int lfd = listen_on(AF_INET, false, &port);
    fds.push_back(lfd);
    T_event_set_socket_e(env, lfd, on_receiver_accept, env);
    FwConn *snd = fwasync_connect_e(env, htonl(INADDR_LOOPBACK), port, 0, on_sender_connected, nullptr, 0);
    ASSERT_NE(snd, nullptr);
    // The transfer is done when the receiver has had its one whole-buffer call and the sender one
    // drain call.
    ASSERT_TRUE(run_until([&] { return t.received == 1 && t.drains == 1; }, 20000));
    run_turns(3);
    fwasync_end_conn(snd);
    fwasync_end_conn(t.receiver);
    EXPECT_TRUE(t.same);
    EXPECT_EQ(t.received_value, 7);
    EXPECT_EQ(t.drains, 1);
    EXPECT_EQ(t.drain_value, 9) << "the caller's level gets its value back";
    EXPECT_LE(t.max_outbuf, 2097152u + 4 + 1024) << "the output never holds more than one piece";
    T_event_del_socket_e(env, lfd);
}

} // namespace
