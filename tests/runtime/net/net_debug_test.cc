/*
 * Turns on the library's debug printing, captures stderr, and drives net, address and resolver
 * calls down their failure paths. Each call is checked for its usual failure value, so the debug
 * output is shown not to change the results. Once capture ends, the captured text is searched for
 * each expected line in any order. Extra output does not fail the test.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include "base/debug/debug.h"
#include "runtime/net/addr_ether.h"
#include "runtime/net/addr_text.h"
#include "runtime/net/sockets.h"
#include "runtime/net/xaddr.h"
#include "runtime/resolve/resolve.h"

namespace {

// With library debugging on, the failure paths write their lines and still
// give the same answers.
TEST(NetDebugLines, FailurePathsWriteTheirLines)
{
    // The flag is process-wide, so its old value is kept and put back after the captured text is
    // read, leaving later tests with their own setting.
    int saved = dodebugprt;
    dodebugprt = 1;
    testing::internal::CaptureStderr();

    inx_addr_hvt bad = {}, v4 = {}, v6 = {};
    xaddr_from_addr(0x01020304, &v4);
    xaddr_from_addr6(&hv_in6addr_loopback, &v6);
    // Type 7 is neither address family, so every call given bad takes its unsupported-type branch.
    // v4 and v6 are real addresses of different families, which drives the mixed-family branches.
    bad.type = 7;
    EXPECT_EQ(xaddr_get_raw_addr(&bad, nullptr, nullptr), nullptr);
    EXPECT_EQ(xaddr_apply_mask(v4, v6).type, XADDR_NONE);
    EXPECT_EQ(xaddr_get_broadcast_addr(bad, bad).type, XADDR_NONE);
    EXPECT_EQ(xaddr_add_no(v4, v6).type, XADDR_NONE);
    EXPECT_EQ(xaddr_sub(bad, bad).type, XADDR_NONE);
    char buf[64];
    EXPECT_EQ(hv_addr6_str_normalize("1.2.3.4", buf, sizeof buf), nullptr);
    EXPECT_EQ(hv_addr_str_normalize("::1", buf, sizeof buf), nullptr);
    EXPECT_EQ(hv_ether_aton(nullptr, nullptr), -1);
    EXPECT_EQ(hv_ether_aton("zz", reinterpret_cast<uint8_t *>(buf)), -1);
    EXPECT_EQ(dns_gethostbyaddr(nullptr, 4, AF_INET), nullptr);
    EXPECT_EQ(dns_gethostbyxaddr(&bad), nullptr);
    EXPECT_EQ(resolver_gethostbyaddr_ex(buf, 4, AF_INET6, buf, sizeof buf), -1);
    fw_addrinfo_t found;
    EXPECT_EQ(fw_getaddrinfo(9, "127.0.0.1", "1", 0, 0, &found), -1);
    EXPECT_EQ(fw_get_connected_unix(nullptr, 0, SOCK_STREAM, nullptr), -1);
    // errno is cleared first so the check below sees only what the failed connect and the debug
    // line written after it left behind.
    errno = 0;
    EXPECT_EQ(fw_get_connected_unix("nexal-nobody-listens", FW_UNIX_ABSTRACT, SOCK_STREAM, nullptr), -1);
    EXPECT_EQ(errno, ECONNREFUSED) << "writing the line keeps the connect's errno";
    EXPECT_EQ(fw_establish_unix(std::string(200, 'p').c_str(), 0, SOCK_STREAM, nullptr, 0), -1);
    // An abstract name keeps one byte of the path for its leading NUL, so
    // 107 characters pass the length check but not the address.
    const std::string abstract107(107, 'a');
    EXPECT_EQ(fw_get_connected_unix(abstract107.c_str(), FW_UNIX_ABSTRACT, SOCK_STREAM, nullptr), -1);
    EXPECT_EQ(fw_establish_unix(abstract107.c_str(), FW_UNIX_ABSTRACT, SOCK_STREAM, nullptr, 0), -1);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // A 1 ms wait on an idle socket times out at once, which is enough to produce the wait's debug
    // line.
    timeval wait = {0, 1000};
    EXPECT_EQ(SkWaitOnFd(sv[0], 0, &wait), 0);
    close(sv[0]);
    close(sv[1]);

    // Capture ends before the flag is restored, so every line that the calls above write is in
    // this text.
    std::string lines = testing::internal::GetCapturedStderr();
    dodebugprt = saved;
    for (const char *expected :
         {"xaddr_get_raw_addr: invlid type 7", "xaddr_apply_mask: not the same address type 1",
          "xaddr_get_broadcast_addr: unsupported type 7",
          "xaddr_add_byte_order: not the same address type 1 2", "xaddr_sub_byte_order: type error - 7",
          "hv_addr6_str_normalize: invalid ipv6 address <1.2.3.4>",
          "hv_addr_str_normalize: invalid ipv4 address <::1>", "hv_ether_aton: NULL parameter",
          "hv_ether_aton: failed to convert string", "dns_gethostbyaddr: Null address - return",
          "dns_gethostbyxaddr: invalid type 7", "fw_getaddrinfo: unknown protocol option",
          "fw_get_connected_unix: bad param path is null", "fw_establish_unix: path exceed the UDS size",
          "fw_get_connected_unix: failed to connect to nexal-nobody-listens: ", "SkWaitOnFd: waiting on"})
        EXPECT_NE(lines.find(expected), std::string::npos) << expected;
    // These lines end with the 107-character name itself, so they are built at run time rather
    // than listed with the fixed texts.
    for (const std::string &expected :
         {"fw_get_connected_unix: failed to set unix domain address " + abstract107,
          "fw_establish_unix: failed to set unix address " + abstract107})
        EXPECT_NE(lines.find(expected), std::string::npos) << expected;
}

} // namespace
