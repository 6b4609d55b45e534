/*
 * Exercises the socket helper layer against real kernel objects: socketpairs, TCP loopback
 * listeners, Unix stream and datagram sockets, and a temporary proc tree. Small helpers read back
 * a descriptor's bound port, address text and O_NONBLOCK flag, and build tagged addresses to pass
 * in. Tests that change process-wide state, such as the proc root or a seccomp filter, run in a
 * child through EXPECT_EXIT and report the failing step as the exit code. The parameterized TCP
 * tests run once per family and skip IPv6 when ::1 cannot be bound.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/net/sockets.h"
#include "runtime/os/internal/os_root.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

// Returns the bound port in host order, used after binding port 0 to learn which port the kernel
// chose. Any family other than AF_INET is read as sockaddr_in6, and a failed getsockname leaves ss
// zeroed, which gives port 0.
int local_port(int fd)
{
    sockaddr_storage ss = {};
    socklen_t len = sizeof ss;
    getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len);
    if (ss.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port);
}

// buf starts empty, so a failed getsockname or inet_ntop yields "" rather than stray bytes.
std::string local_text(int fd)
{
    sockaddr_storage ss = {};
    socklen_t len = sizeof ss;
    getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len);
    char buf[64] = "";
    if (ss.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(&ss)->sin_addr, buf, sizeof buf);
    else
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_addr, buf, sizeof buf);
    return buf;
}

// Binding ::1 with port 0 shows the loopback address is really configured, which creating an
// AF_INET6 socket alone does not.
bool ipv6_loopback_usable()
{
    int fd = socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 sa = {};
    sa.sin6_family = AF_INET6;
    sa.sin6_addr = in6addr_loopback;
    bool ok = bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    close(fd);
    return ok;
}

// A failed fcntl returns -1, whose bits include O_NONBLOCK, so this is meaningful only on an open
// descriptor.
bool is_nonblocking(int fd)
{
    return fcntl(fd, F_GETFL) & O_NONBLOCK;
}

// Sets the type tag and writes the bytes in network order as inet_pton produces them. Every other
// field stays zero, and a text that inet_pton rejects leaves an all-zero address of that type.
inx_addr_hvt tagged(int family, const char *text)
{
    inx_addr_hvt x = {};
    if (family == AF_INET) {
        x.type = XADDR_IPV4;
        inet_pton(AF_INET, text, &x.ipv4);
    } else {
        x.type = XADDR_IPV6;
        inet_pton(AF_INET6, text, x.ipv6.b);
    }
    return x;
}

TEST(SkWaitOnFd, ReadinessTimeOutAndPeerClose)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    timeval short_wait = {0, 20000};
    // Going by these results, 0 waits for reading and 1 for writing. A read wait returns the
    // number of bytes queued, and a time-out returns 0.
    EXPECT_EQ(SkWaitOnFd(sv[0], 0, &short_wait), 0) << "time-out";
    EXPECT_EQ(SkWaitOnFd(sv[0], 1, &short_wait), 1) << "writable at once";
    ASSERT_EQ(write(sv[1], "hello", 5), 5);
    EXPECT_EQ(SkWaitOnFd(sv[0], 0, &short_wait), 5) << "reading reports the bytes waiting";
    char buf[8];
    // The queue is drained first so the last wait sees only the hang-up. With the bytes still
    // queued it would report 5.
    ASSERT_EQ(read(sv[0], buf, sizeof buf), 5);
    close(sv[1]);
    EXPECT_EQ(SkWaitOnFd(sv[0], 0, &short_wait), 0) << "a closed peer looks like a time-out";
    close(sv[0]);
}

// An fd_set holds descriptors 0 to 1023 only, so descriptor 2000 shows the wait works past that
// bound.
TEST(SkWaitOnFd, DescriptorsAbove1023)
{
    rlimit lim;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    // The soft limit is raised only when 2000 would be out of range, capped at the hard limit. If
    // dup2 still fails, the limit is restored and the test skips.
    if (lim.rlim_cur <= 2000) {
        rlimit raised = lim;
        raised.rlim_cur = lim.rlim_max > 2100 ? 2100 : lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &raised);
    }
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int high = dup2(sv[0], 2000);
    if (high < 0) {
        close(sv[0]);
        close(sv[1]);
        setrlimit(RLIMIT_NOFILE, &lim);
        GTEST_SKIP() << "cannot open descriptor 2000";
    }
    ASSERT_EQ(write(sv[1], "abc", 3), 3);
    timeval wait = {1, 0};
    EXPECT_EQ(SkWaitOnFd(high, 0, &wait), 3);
    close(high);
    close(sv[0]);
    close(sv[1]);
    setrlimit(RLIMIT_NOFILE, &lim);
}

// The signal handler writes this, so it must be a volatile sig_atomic_t.
volatile sig_atomic_t alarm_seen;
void on_alarm(int)
{
    alarm_seen = 1;
}

TEST(SkWaitOnFd, InterruptedWaitContinues)
{
    struct sigaction sa = {}, old;
    sa.sa_handler = on_alarm;
    ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0); // no SA_RESTART: poll sees EINTR
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    alarm_seen = 0;
    // A one-shot 30 ms timer fires well inside the 300 ms wait, so the signal arrives while
    // SkWaitOnFd is blocked.
    itimerval it = {{0, 0}, {0, 30000}};
    setitimer(ITIMER_REAL, &it, nullptr);
    timeval wait = {0, 300000};
    EXPECT_EQ(SkWaitOnFd(sv[0], 0, &wait), 0) << "the interrupted wait runs on to its time-out";
    EXPECT_EQ(alarm_seen, 1);
    // The old handler goes back before anything else, so a later SIGALRM in this process does not
    // reach on_alarm.
    sigaction(SIGALRM, &old, nullptr);
    close(sv[0]);
    close(sv[1]);
}

// Going by these checks, SkSetNonBlock replaces the flags with O_NONBLOCK alone and drops
// O_APPEND, while SkSetBlock clears only O_NONBLOCK. Both return 1 on success and 0 on a closed
// descriptor.
TEST(SkFlags, NonBlockClearsOtherFlagsBlockKeepsThem)
{
    const TempDir dir;
    int fd = open(dir.file("flags").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fcntl(fd, F_SETFL, O_APPEND | O_NONBLOCK), 0);
    ASSERT_EQ(SkSetBlock(fd), 1);
    EXPECT_EQ(fcntl(fd, F_GETFL) & (O_APPEND | O_NONBLOCK), O_APPEND);
    ASSERT_EQ(SkSetNonBlock(fd), 1);
    EXPECT_EQ(fcntl(fd, F_GETFL) & (O_APPEND | O_NONBLOCK), O_NONBLOCK);
    close(fd);
    EXPECT_EQ(SkSetNonBlock(fd), 0);
}

// The kernel may round a requested buffer size, so only a positive read-back is checked. Once the
// socket is closed, the getters return -1.
TEST(SkSettings, SizesAndNoDelay)
{
    int fd = SkSocket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(SkSetSendSize(fd, 65536), 0);
    EXPECT_GT(SkGetSendSize(fd), 0);
    EXPECT_EQ(SkSetReceiveSize(fd, 65536), 0);
    EXPECT_GT(SkGetReceiveSize(fd), 0);
    EXPECT_EQ(SkSetTCP_NODELAY(fd, 1), 0);
    SkClose(fd);
    EXPECT_EQ(SkGetSendSize(fd), -1);
    EXPECT_EQ(SkBytesToRead(fd), -1);
}

// This kernel has no context routing: the without-support answers apply.
TEST(RoutingContext, WithoutKernelSupport)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    int ctx = 99;
    EXPECT_EQ(SkGetVR(fd, &ctx), 0);
    EXPECT_EQ(ctx, 0);
    EXPECT_EQ(SkSetVR(fd, 0), 0);
    EXPECT_EQ(SkSetVR(fd, 5), -1);
    EXPECT_EQ(SkSetVRAny(fd), 0);
    unsigned pctx = 7;
    EXPECT_EQ(SkGetProcVR(&pctx), 0);
    EXPECT_EQ(pctx, 0u);
    EXPECT_EQ(SkSetProcVR(0), 0);
    EXPECT_EQ(SkSetProcVR(3), -1);

    // Rows are kind, value, server flag and the expected return. For a context option, -1 gives 0
    // to a client and 1 to a server, 0 gives 1, and 7 gives 0. An address option gives 1 to a
    // client and 0 to a server. The unknown kind 9 gives 0, and a null option list gives 1.
    struct {
        int kind, value, server, result;
    } cases[] = {
        {BINDOPT_VR, -1, 0, 0},    {BINDOPT_VR, -1, 1, 1},    {BINDOPT_VR, 0, 0, 1}, {BINDOPT_VR, 7, 1, 0},
        {BINDOPT_IPADDR, 0, 0, 1}, {BINDOPT_IPADDR, 0, 1, 0}, {9, 0, 0, 0},
    };
    for (const auto &c : cases) {
        fw_bindopt opt = {c.kind, c.value, 0, {}};
        EXPECT_EQ(handle_bind_opts(fd, &opt, c.server), c.result)
            << c.kind << " " << c.value << " " << c.server;
    }
    EXPECT_EQ(handle_bind_opts(fd, nullptr, 0), 1);
    close(fd);
}

// A kernel with context routing, played by a proc directory of the test's
// own; each case runs in a fresh process, where support is not yet decided.
class RoutingContextSupported : public ::testing::Test {
protected:
    // The threadsafe style re-runs the test binary for each death test, so the child starts with
    // context support undecided and no proc root set.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Builds a proc tree with an empty self/vrf and a pid/vrf holding 12, then points the library at
// it. It returns 0 on success or the number of the failing step, which becomes the child's exit
// code.
int routing_checks(const char *root)
{
    std::string self = std::string(root) + "/self", mine = std::string(root) + "/" + std::to_string(getpid());
    mkdir(self.c_str(), 0700);
    mkdir(mine.c_str(), 0700);
    FILE *f = std::fopen((self + "/vrf").c_str(), "w");
    std::fclose(f);
    f = std::fopen((mine + "/vrf").c_str(), "w");
    std::fputs("12\n", f);
    std::fclose(f);
    hv__set_proc_root(root);

    unsigned ctx = 0;
    // The 12 comes from the pid file, not the empty self file, so the process context is read
    // under the pid's own directory.
    if (SkGetProcVR(&ctx) != 0 || ctx != 12)
        return 3;
    if (SkSetProcVR(7) != 0)
        return 4;
    if (read_text_file(mine + "/vrf") != std::string("7\n\0", 3))
        return 5; // decimal text, a newline and the terminating NUL
    // A pid with no directory under the root gives -1.
    if (SkGetProcPidVR(999999, &ctx) != -1)
        return 6;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (SkSetVR(fd, 0) != 0)
        return 7; // the current context needs no call
    fw_bindopt client_any = {BINDOPT_VR, -1, 0, {}};
    if (handle_bind_opts(fd, &client_any, 0) != 0)
        return 8;
    return 0;
}

// The TempDir is destroyed when routing_child returns, before std::exit runs, so the tree is
// removed even though the child then exits.
int routing_child()
{
    const TempDir root;
    return routing_checks(root.path().c_str());
}

TEST_F(RoutingContextSupported, ProcessContextFiles)
{
    EXPECT_EXIT(std::exit(routing_child()), ::testing::ExitedWithCode(0), "");
}

class TcpLoopback : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (GetParam() == AF_INET6 && !ipv6_loopback_usable())
            GTEST_SKIP() << "no IPv6 loopback";
    }
    const char *loopback() const { return GetParam() == AF_INET ? "127.0.0.1" : "::1"; }
};

TEST_P(TcpLoopback, ListenConnectAccept)
{
    // The wildcard address plus FW_LISTEN_LOOPBACK gives a listener bound to loopback, which the
    // next check confirms. Port 0 lets the kernel choose the port.
    inx_addr_hvt any = tagged(GetParam(), GetParam() == AF_INET ? "0.0.0.0" : "::");
    int lfd =
        fw_establish_withxaddr_bindopt(&any, 0, FW_LISTEN_REUSEADDR | FW_LISTEN_LOOPBACK, 0, 0, nullptr);
    ASSERT_GE(lfd, 0);
    EXPECT_EQ(local_text(lfd), loopback()) << "flag 0x100 without an address listens on loopback only";
    EXPECT_TRUE(is_nonblocking(lfd));
    int port = local_port(lfd);

    inx_addr_hvt dst = tagged(GetParam(), loopback());
    // The blocking connect returns a blocking socket. The socket accepted on the listener comes
    // back non-blocking.
    int cfd = fw_get_connected_tcp(&dst, port, 5);
    ASSERT_GE(cfd, 0) << strerror(errno);
    EXPECT_FALSE(is_nonblocking(cfd)) << "the blocking connect returns a blocking socket";
    int afd = fw_get_connection(lfd);
    ASSERT_GE(afd, 0);
    EXPECT_TRUE(is_nonblocking(afd));
    ASSERT_EQ(write(cfd, "ping", 4), 4);
    timeval wait = {2, 0};
    EXPECT_EQ(SkWaitOnFd(afd, 0, &wait), 4);
    close(afd);
    close(cfd);

    // The selector is 1 for IPv4 and 2 for IPv6, the same pairing the name-lookup test uses.
    int nfd = fw_callsocket_ex(GetParam() == AF_INET ? 1 : 2, loopback(), port, 5, nullptr);
    ASSERT_GE(nfd, 0) << strerror(errno);
    EXPECT_TRUE(is_nonblocking(nfd));
    close(nfd);
    close(lfd);

    // With the listener closed the port refuses connections, and the caller sees the errno of the
    // refused connect.
    errno = 0;
    EXPECT_EQ(fw_get_connected_tcp(&dst, port, 5), -1) << "nobody listens any more";
    EXPECT_EQ(errno, ECONNREFUSED);
}

TEST_P(TcpLoopback, ListenByNameLookup)
{
    int selector = GetParam() == AF_INET ? 1 : 2;
    // A null host with FW_LISTEN_LOOPBACK binds loopback, and service "0" lets the kernel pick the
    // port. Unlike the tagged-address listener above, this one comes back blocking.
    int lfd = fw_establish_ipv6(selector, nullptr, "0", FW_LISTEN_LOOPBACK, 0, 0);
    ASSERT_GE(lfd, 0);
    EXPECT_EQ(local_text(lfd), loopback());
    EXPECT_FALSE(is_nonblocking(lfd));
    close(lfd);

    fw_addrinfo_t found;
    // Port 80 is only looked up; nothing connects to it.
    ASSERT_EQ(fw_getaddrinfo(selector, loopback(), "80", 0, 0, &found), 0);
    EXPECT_EQ(found.family, GetParam());
    EXPECT_EQ(found.socktype, SOCK_STREAM);
}

INSTANTIATE_TEST_SUITE_P(Families, TcpLoopback, ::testing::Values(AF_INET, AF_INET6));

// A seccomp filter that makes every listen(2) of this process fail with
// EADDRINUSE, the way a port taken between bind and listen does; false when
// the kernel takes no filters.
bool refuse_listen()
{
    // Loads the syscall number, and for listen returns EADDRINUSE as its errno. The jump skips
    // that return for any other call, which is allowed.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_listen, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EADDRINUSE),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog = {static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    // PR_SET_NO_NEW_PRIVS must be set before an unprivileged process may install a filter.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// Runs only in a child, since an installed seccomp filter cannot be removed from the process.
int listen_refused_child()
{
    if (!refuse_listen())
        return 2;
    // Opening and closing a dup finds the lowest free descriptor, which the listener's socket will
    // take. If that socket is closed on failure, the later dup gets the same number again.
    int next_fd = dup(2);
    close(next_fd);
    errno = 0;
    int fd = fw_establish_ipv6(1, "127.0.0.1", "0", 0, 0, 0);
    if (fd >= 0)
        return 3;
    if (errno != EADDRINUSE)
        return 4;
    int again = dup(2);
    return again == next_fd ? 0 : 5; // the socket was closed on the way out
}

TEST(TcpListenFailure, NameLookupListenerReportsFailedListen)
{
    // A throwaway child first checks that filters can be installed at all, so hosts without
    // seccomp skip the test instead of failing it.
    pid_t probe = fork();
    if (probe == 0)
        _exit(refuse_listen() ? 0 : 2);
    int status = 0;
    ASSERT_EQ(waitpid(probe, &status, 0), probe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        GTEST_SKIP() << "no seccomp filters here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(listen_refused_child()), ::testing::ExitedWithCode(0), "");
}

TEST(TcpBlocking, ConnectTimeOutReportsEagain)
{
    // A listener that never accepts: once its queue is full the kernel drops
    // further handshakes, and a connect waits.
    int lfd = fw_establish_withaddr(INADDR_LOOPBACK, 0, 0, 0, 1);
    ASSERT_GE(lfd, 0);
    int port = local_port(lfd);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> fillers;
    bool stalled = false;
    // Sends up to 64 non-blocking connects. One that completes at once is taken as queued, and one
    // still pending after 200 ms shows the kernel has started dropping handshakes.
    for (int i = 0; i < 64 && !stalled; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        fillers.push_back(fd);
        if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0)
            continue;
        timeval wait = {0, 200000};
        stalled = SkWaitOnFd(fd, 1, &wait) == 0;
    }
    if (stalled) {
        inx_addr_hvt dst = tagged(AF_INET, "127.0.0.1");
        errno = 0;
        // With the listener stalled, the blocking connect gives up with EAGAIN. alarm(0) returning
        // 0 shows no earlier alarm was still pending.
        EXPECT_EQ(fw_get_connected_tcp(&dst, port, 1), -1);
        EXPECT_EQ(errno, EAGAIN);
        EXPECT_EQ(alarm(0), 0u) << "no alarm is left armed";
    }
    // The fillers are closed before the possible skip, so no descriptors outlive the test either
    // way.
    for (int fd : fillers)
        close(fd);
    close(lfd);
    if (!stalled)
        GTEST_SKIP() << "the loopback listener never filled its queue";
}

TEST(TcpBlocking, BadArguments)
{
    inx_addr_hvt bad = {};
    // A zeroed address has no family type and is refused, as is type 3. Selector 4 is unknown to
    // fw_getaddrinfo, and a null result pointer fails too.
    EXPECT_EQ(fw_get_connected_tcp(&bad, 1, 1), -1);
    EXPECT_EQ(fw_establish_withxaddr_bindopt(nullptr, 0, 0, 0, 0, nullptr), -1);
    bad.type = 3;
    EXPECT_EQ(fw_establish_withxaddr_bindopt(&bad, 0, 0, 0, 0, nullptr), -1);
    fw_addrinfo_t found;
    EXPECT_EQ(fw_getaddrinfo(4, "127.0.0.1", "1", 0, 0, &found), -1);
    EXPECT_EQ(fw_getaddrinfo(1, "127.0.0.1", "1", 0, 0, nullptr), -1);
    fw_bindopt server_ip = {BINDOPT_IPADDR, 0, 0, {}};
    inx_addr_hvt lo = tagged(AF_INET, "0.0.0.0");
    EXPECT_EQ(fw_establish_withxaddr_bindopt(&lo, 0, FW_LISTEN_LOOPBACK, 0, 0, &server_ip), -1)
        << "a server refuses an address bind option";
    EXPECT_EQ(is_ipv4_supported(), 1);
}

class UnixSockets : public ::testing::Test {
protected:
    TempDir tmp;
    // Members are initialized in declaration order, so tmp exists before dir reads its path.
    const std::string dir = tmp.path();
};

// sun_path holds 108 bytes, and the length is the 2-byte family plus the name, plus 1 for an
// abstract name's leading NUL. So a 107-character file name gives 2 + 107, the same name as
// abstract fails with ENAMETOOLONG, 106 abstract gives 3 + 106, and 108 fails either way.
TEST_F(UnixSockets, PathLengthLimits)
{
    sockaddr_un sa;
    socklen_t len;
    std::string p107(107, 'a'), p106(106, 'a'), p108(108, 'a');
    EXPECT_EQ(fw_set_unix_saddr(&sa, &len, p107.c_str(), 0), 0);
    EXPECT_EQ(len, 2u + 107u);
    errno = 0;
    EXPECT_EQ(fw_set_unix_saddr(&sa, &len, p107.c_str(), FW_UNIX_ABSTRACT), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    errno = 0;
    EXPECT_EQ(fw_set_unix_saddr(&sa, &len, nullptr, 0), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(fw_get_connected_unix(p107.c_str(), FW_UNIX_ABSTRACT, SOCK_STREAM, nullptr), -1)
        << "fits a file name, not an abstract one";
    EXPECT_EQ(errno, ENAMETOOLONG);
    ASSERT_EQ(fw_set_unix_saddr(&sa, &len, p106.c_str(), FW_UNIX_ABSTRACT), 0);
    EXPECT_EQ(len, 3u + 106u);
    EXPECT_EQ(sa.sun_path[0], '\0');
    EXPECT_EQ(fw_set_unix_saddr(&sa, &len, p108.c_str(), 0), -1);
    EXPECT_EQ(fw_get_connected_unix(p108.c_str(), 0, SOCK_STREAM, nullptr), -1);
    EXPECT_EQ(fw_get_connected_unix(p108.c_str(), FW_UNIX_ABSTRACT, SOCK_STREAM, nullptr), -1);
    EXPECT_EQ(fw_establish_unix(p108.c_str(), 0, SOCK_STREAM, nullptr, 0), -1);
    EXPECT_EQ(fw_establish_unix(nullptr, 0, SOCK_STREAM, nullptr, 0), -1);
}

TEST_F(UnixSockets, StreamServerFileIsOwnerOnly)
{
    std::string path = dir + "/s";
    int lfd = fw_establish_unix(path.c_str(), 0, SOCK_STREAM, nullptr, 0);
    ASSERT_GE(lfd, 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The listening file is created owner read/write only, and a second listener on the same path
    // fails with EADDRINUSE instead of removing it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fw_establish_unix(path.c_str(), 0, SOCK_STREAM, nullptr, 0), -1)
        << "an existing file is not removed";
    EXPECT_EQ(errno, EADDRINUSE);

    int cfd = fw_get_connected_unix(path.c_str(), 0, SOCK_STREAM, nullptr);
    ASSERT_GE(cfd, 0);
    int afd = fw_get_connection(lfd);
    ASSERT_GE(afd, 0);
    ASSERT_EQ(write(cfd, "x", 1), 1);
    timeval wait = {2, 0};
    EXPECT_EQ(SkWaitOnFd(afd, 0, &wait), 1);
    close(afd);
    close(cfd);
    close(lfd);
}

TEST_F(UnixSockets, AbstractDatagram)
{
    // The pid keeps parallel runs from colliding on the same abstract name, which has no file to
    // clean up.
    std::string name = "nexal-test-" + std::to_string(getpid());
    int sfd = fw_establish_unix(name.c_str(), FW_UNIX_ABSTRACT | FW_UNIX_NONBLOCK, SOCK_DGRAM, nullptr, 0);
    ASSERT_GE(sfd, 0);
    EXPECT_TRUE(is_nonblocking(sfd));
    int cfd = fw_get_connected_unix(name.c_str(), FW_UNIX_ABSTRACT, SOCK_DGRAM, nullptr);
    ASSERT_GE(cfd, 0);
    sockaddr_un sa;
    socklen_t len;
    ASSERT_EQ(fw_set_unix_saddr(&sa, &len, name.c_str(), FW_UNIX_ABSTRACT), 0);
    ASSERT_EQ(sendto(cfd, "dg", 2, 0, reinterpret_cast<sockaddr *>(&sa), len), 2);
    char buf[4];
    EXPECT_EQ(recv(sfd, buf, sizeof buf, 0), 2);
    close(cfd);
    close(sfd);

    // No socket holds the name any more, so a stream connect to it is refused.
    errno = 0;
    EXPECT_EQ(fw_get_connected_unix(name.c_str(), FW_UNIX_ABSTRACT, SOCK_STREAM, nullptr), -1);
    EXPECT_EQ(errno, ECONNREFUSED) << "errno of the failed connect survives the close";
}

} // namespace
