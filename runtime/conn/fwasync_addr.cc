// Address queries of connections and the test whether a peer is this host.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/conn/internal/fwasync_int.h"
#include "runtime/net/addr_print.h"
#include "runtime/net/local_addr.h"

// A socket address as a tagged address and a port (network order); an
// IPv4-mapped IPv6 address counts as IPv4.
static void fwasync_sa_to_xaddr(const sockaddr *sa, inx_addr_hvt *addr, uint16_t *port)
{
    *addr = inx_addr_hvt{};
    // Any family other than AF_INET is read as sockaddr_in6, so the caller must pass an IPv4 or
    // IPv6 address. The port is stored as it is, in network order.
    if (sa->sa_family == AF_INET) {
        const auto *sin = reinterpret_cast<const sockaddr_in *>(sa);
        xaddr_from_addr(sin->sin_addr.s_addr, addr);
        *port = sin->sin_port;
        return;
    }
    const auto *sin6 = reinterpret_cast<const sockaddr_in6 *>(sa);
    *port = sin6->sin6_port;
    if (hv_isv4mappedv6(sa)) {
        uint32_t v4;
        // A mapped address carries the IPv4 address in the last 4 of its 16 bytes. The copy keeps
        // it in network order, as the AF_INET branch does.
        memcpy(&v4, &sin6->sin6_addr.s6_addr[12], 4);
        xaddr_from_addr(v4, addr);
        return;
    }
    in6_addr_hvt a6;
    memcpy(a6.b, &sin6->sin6_addr, 16);
    xaddr_from_addr6(&a6, addr);
}

// sep is what stands between the call's name and the descriptor in the
// failure line.
static int fwasync_query(int fd, bool peer, void *buf, inx_addr_hvt *addr, uint16_t *port, const char *fn,
                         const char *sep = " ")
{
    // The length given to the system is 28 bytes, the size of each half of FwConnAddrs, so buf
    // must hold at least that much.
    socklen_t len = 28;
    sockaddr *sa = static_cast<sockaddr *>(buf);
    int rc = peer ? getpeername(fd, sa, &len) : getsockname(fd, sa, &len);
    if (rc < 0) {
        // With sep "" the line reads "fn: getpeername(5): reason"; with the default " " it reads
        // "getpeername (5)".
        fwasync_debug("%s: %s%s(%d): %s", fn, peer ? "getpeername" : "getsockname", sep, fd, strerror(errno));
        return -1;
    }
    // Conversion happens only after a successful query, so addr and port are left untouched on
    // failure.
    fwasync_sa_to_xaddr(sa, addr, port);
    return 0;
}

static int fwasync_get_xaddr(int fd, bool peer, inx_addr_hvt *addr, uint16_t *port)
{
    const char *fn = peer ? "fwasync_getpeeraddr_ext" : "fwasync_getsockaddr_ext";
    if (!addr || !port) {
        fwasync_debug("%s: Invalid NULL input (0x%08lx) (0x%08lx)", fn, reinterpret_cast<unsigned long>(addr),
                      reinterpret_cast<unsigned long>(port));
        return -1;
    }
    // A local sockaddr_storage serves as the buffer; only the converted address and port leave the
    // call.
    sockaddr_storage sa{};
    return fwasync_query(fd, peer, &sa, addr, port, fn);
}

int fwasync_getsockaddr_ex(int fd, inx_addr_hvt *addr, uint16_t *port)
{
    return fwasync_get_xaddr(fd, false, addr, port);
}

int fwasync_getpeeraddr_ex(int fd, inx_addr_hvt *addr, uint16_t *port)
{
    return fwasync_get_xaddr(fd, true, addr, port);
}

static int fwasync_get_v4(int fd, bool peer, uint32_t *addr, uint16_t *port)
{
    const char *fn = peer ? "fwasync_getpeeraddr" : "fwasync_getsockaddr";
    inx_addr_hvt x;
    uint16_t p;
    // This goes through the public _ex calls, so a failed query writes its own line before this
    // one adds a second.
    int rc = peer ? fwasync_getpeeraddr_ex(fd, &x, &p) : fwasync_getsockaddr_ex(fd, &x, &p);
    if (rc < 0) {
        fwasync_debug("%s: %s failed", fn, peer ? "fwasync_getpeeraddr_ex" : "fwasync_getsockaddr_ex");
        return -1;
    }
    // Only IPv4 results are accepted. An IPv4-mapped peer passes because the conversion already
    // turned it into IPv4, while a plain IPv6 address fails with the outputs untouched.
    if (x.type != XADDR_IPV4) {
        fwasync_debug("%s: Invalid IP type returned from socket", fn);
        return -1;
    }
    *addr = x.ipv4;
    *port = p;
    return 0;
}

int fwasync_getsockaddr(int fd, uint32_t *addr, uint16_t *port)
{
    return fwasync_get_v4(fd, false, addr, port);
}

int fwasync_getpeeraddr(int fd, uint32_t *addr, uint16_t *port)
{
    return fwasync_get_v4(fd, true, addr, port);
}

// "<%x,%d>" for IPv4 (host-order address), "<%x.%x.%x.%x,%d>" for IPv6,
// "<0>" when the half is missing.
static const char *fwasync_sa_dump(const void *buf, bool have, char *out, size_t size)
{
    // The buffer is read only when have is true, so a half that was not asked for, or that failed,
    // prints "<0>".
    const sockaddr *sa = static_cast<const sockaddr *>(buf);
    if (!have) {
        snprintf(out, size, "<0>");
    } else if (sa->sa_family == AF_INET) {
        const auto *sin = reinterpret_cast<const sockaddr_in *>(sa);
        snprintf(out, size, "<%x,%d>", ntohl(sin->sin_addr.s_addr), ntohs(sin->sin_port));
    } else {
        const auto *sin6 = reinterpret_cast<const sockaddr_in6 *>(sa);
        uint32_t w[4];
        memcpy(w, &sin6->sin6_addr, 16);
        // The IPv6 address is printed as four 32-bit words copied from memory as they lie, with no
        // byte-order conversion, while the port is converted to host order.
        snprintf(out, size, "<%x.%x.%x.%x,%d>", w[0], w[1], w[2], w[3], ntohs(sin6->sin6_port));
    }
    return out;
}

// One half of fwasync_params: the outputs are set only when the query
// works; otherwise its failure lines, and false.
static bool fwasync_params_half(int fd, bool peer, void *sa, inx_addr_hvt *addr, uint16_t *port,
                                const char *fn, bool ipv6_lines)
{
    inx_addr_hvt x;
    uint16_t p;
    // ipv6_lines picks the failure format. The IPv6 variant writes only the query line, with no
    // space before the descriptor; the other adds a second line naming the _ext call.
    if (fwasync_query(fd, peer, sa, &x, &p, fn, ipv6_lines ? "" : " ") < 0) {
        if (!ipv6_lines)
            fwasync_debug("%s: %s (%d)", fn, peer ? "fwasync_getpeeraddr_ext" : "fwasync_getsockaddr_ext",
                          fd);
        return false;
    }
    *addr = x;
    *port = p;
    return true;
}

// Fills the halves whose buffers are given; a failed half leaves its outputs
// untouched and does not stop the other.
// A peer_known buffer already holds the peer's address, as connect or accept
// reported it, and is converted without asking the system again.
static int fwasync_params(int fd, void *local_sa, void *peer_sa, inx_addr_hvt *local, uint16_t *local_port,
                          inx_addr_hvt *peer, uint16_t *peer_port, const char *fn, bool ipv6_lines,
                          bool peer_known = false)
{
    // A half is attempted only when its buffer is given. With local_sa null, have_local stays
    // false.
    bool have_local = local_sa && fwasync_params_half(fd, false, local_sa, local, local_port, fn, ipv6_lines);
    bool have_peer = false;
    if (peer_sa && peer_known) {
        fwasync_sa_to_xaddr(static_cast<const sockaddr *>(peer_sa), peer, peer_port);
        have_peer = true;
    } else if (peer_sa) {
        have_peer = fwasync_params_half(fd, true, peer_sa, peer, peer_port, fn, ipv6_lines);
    }
    // Both halves are always logged together in one line after the attempts, whatever their
    // outcome.
    char a[64], b[64];
    fwasync_debug("%s: %s -> %s", fn, fwasync_sa_dump(local_sa, have_local, a, sizeof(a)),
                  fwasync_sa_dump(peer_sa, have_peer, b, sizeof(b)));
    // Gives -1 when any requested half failed, even if the other one succeeded and filled its
    // outputs. A half that was not requested never causes -1.
    return (local_sa && !have_local) || (peer_sa && !have_peer) ? -1 : 0;
}

int fwasync_conn_params_ex(int fd, void *local_sa, void *peer_sa, inx_addr_hvt *local, uint16_t *local_port,
                           inx_addr_hvt *peer, uint16_t *peer_port)
{
    return fwasync_params(fd, local_sa, peer_sa, local, local_port, peer, peer_port, "fwasync_conn_params",
                          false);
}

int fwasync__conn_params_known_peer(FwConn *conn, const void *peer_sa)
{
    // Exactly 28 bytes are copied from peer_sa, so the caller's address must be readable for that
    // length. The local half is still asked of the system, and both results land in the
    // connection's own address and port fields.
    memcpy(conn->addrs->peer, peer_sa, sizeof conn->addrs->peer);
    return fwasync_params(conn->fd, conn->addrs->local, conn->addrs->peer, &conn->local_addr,
                          &conn->local_port, &conn->peer_addr, &conn->peer_port, "fwasync_conn_params", false,
                          true);
}

int fwasync_conn_params_ipv6(int fd, void *local_sa, void *peer_sa, uint32_t *local, uint16_t *local_port,
                             uint32_t *peer, uint16_t *peer_port)
{
    // The tagged addresses start zeroed and reach the caller only when their half produced IPv4.
    // An IPv6 local or peer leaves *local or *peer untouched, while its port is still written
    // through.
    inx_addr_hvt lx{}, px{};
    int rc = fwasync_params(fd, local_sa, peer_sa, &lx, local_port, &px, peer_port,
                            "fwasync_conn_params_ipv6", true);
    if (lx.type == XADDR_IPV4)
        *local = lx.ipv4;
    if (px.type == XADDR_IPV4)
        *peer = px.ipv4;
    return rc;
}

int fwasync_conn_params(int fd, uint32_t *local, uint16_t *local_port, uint32_t *peer, uint16_t *peer_port)
{
    // A half the caller already filled (address or port nonzero) is kept and not asked again, so
    // all four pointers must be valid. Example: *local 0 and *local_port 0 means query; a nonzero
    // port alone keeps the half.
    if (*local == 0 && *local_port == 0 && fwasync_getsockaddr(fd, local, local_port) < 0) {
        fwasync_debug("fwasync_conn_params: fwasync_getsockaddr (%d)", fd);
        return -1;
    }
    // A failed local query has already returned before the peer is tried, unlike fwasync_params,
    // which tries both.
    if (*peer == 0 && *peer_port == 0 && fwasync_getpeeraddr(fd, peer, peer_port) < 0) {
        fwasync_debug("fwasync_conn_params: fwasync_getpeeraddr(%d)", fd);
        return -1;
    }
    // The addresses are in network order, as inet_ntop expects. The first line shows the dotted
    // form, the second the host-order hex form.
    char a[INET_ADDRSTRLEN], b[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, local, a, sizeof(a));
    inet_ntop(AF_INET, peer, b, sizeof(b));
    fwasync_debug("fwasync_conn_params: <%s:%d> -> <%s:%d>", a, ntohs(*local_port), b, ntohs(*peer_port));
    fwasync_debug("fwasync_conn_params: <%x,%d> -> <%x,%d>", ntohl(*local), ntohs(*local_port), ntohl(*peer),
                  ntohs(*peer_port));
    return 0;
}

int fwasync_islocal(FwConn *conn)
{
    static const char fn[] = "fwasync_islocal";
    // Process-wide and worked out again while the IPv4 value is still 0.
    static uint32_t local4;
    static in6_addr_hvt local6;
    fwasync_debug("%s: Entering. Peer addr = %s", fn, prxaddr(&conn->peer_addr));
    // The statics are filled by the first call that finds local4 zero. They hold the "any"
    // addresses when the local address is virtual, otherwise the loopback addresses.
    if (local4 == 0) {
        fwasync_debug("%s: Initializing local address", fn);
        if (is_virtual_local_address()) {
            fwasync_debug("%s: local address is virtual address", fn);
            local4 = get_any_in_addr();
            local6 = get_any_in6_addr();
        } else {
            fwasync_debug("%s: local address is 127.0.0.1", fn);
            local4 = htonl(INADDR_LOOPBACK);
            local6 = hv_in6addr_loopback;
        }
    }
    int local;
    // An IPv4 peer is compared with the IPv4 value only. Any other peer compares its 16 bytes with
    // the IPv6 value.
    if (conn->peer_addr.type == XADDR_IPV4)
        local = conn->peer_addr.ipv4 == local4;
    else
        local = memcmp(conn->peer_addr.bytes, local6.b, 16) == 0;
    fwasync_debug("%s: returning %d", fn, local);
    return local;
}
