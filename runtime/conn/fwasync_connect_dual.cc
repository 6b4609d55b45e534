// Dual-stack connects and connects by name. Both keep the one-outcome rule
// of the address connect, and neither leaves a socket behind that it does not
// use.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/conn/internal/fwasync_int.h"

// Opens an IPv4 and/or IPv6 socket by a mask (0x1 IPv4, 0x2 IPv6), picks one of them for a
// destination that may carry both address kinds, and also connects by host and service name
// through getaddrinfo. fwasync_create_socket_bindopt_wrp puts the IPv4 socket in pair[0] and the
// IPv6 socket in pair[1], with 0 meaning none. fwasync_make_connection_e_bindopt_wrp then keeps
// one socket, closes the other and hands the kept one to fwasync_make_connection_e_bindopt_ex.
// fwasync_connect_e_bindopt_wrp runs these two steps in that order. The name path creates one
// socket and tries only the first resolved address.
int fwasync_create_socket_bindopt_wrp(int mask, int low_port, FwConnHandler handler, void *opaque, int *pair,
                                      const fw_bindopt *bindopt)
{
    static const char fn[] = "fwasync_create_socket_bindopt_wrp";
    if (!pair) {
        fwasync_error("%s: sockets not supplied", fn);
        return fwasync__socket_failed(-1, handler, opaque);
    }
    // Both slots start at 0 so that callers and fwasync_pair_failed can tell a created socket from
    // an absent one, even after an early return.
    pair[0] = pair[1] = 0;
    if (!(mask & 0x3)) {
        fwasync_error("%s: No valid IP protocol verison", fn);
        return fwasync__socket_failed(-1, handler, opaque);
    }
    // IPv6 is tried first. If it fails, the call ends without trying IPv4; the handler was passed
    // to that create.
    if ((mask & 0x2) &&
        fwasync_create_socket_bindopt_ex(2, low_port, handler, opaque, &pair[1], bindopt) < 0) {
        fwasync_error("%s: Failed to create IPv6 socket", fn);
        pair[1] = 0;
        return -1;
    }
    // With mask 0x2 alone, the pair ends as {0, IPv6 socket}.
    if (!(mask & 0x1))
        return 0;
    if (pair[1] != 0) {
        // The IPv6 socket serves IPv4 too, so the connect goes on and the
        // handler must not hear of this failure.
        if (fwasync_create_socket_bindopt_ex(1, low_port, nullptr, nullptr, &pair[0], bindopt) < 0) {
            fwasync_error("%s: Failed to create IPv4 socket, assuming OS is dual stack...: %s", fn,
                          strerror(errno));
            pair[0] = 0;
        }
        return 0;
    }
    // Reached only when no IPv6 socket exists, so this IPv4 socket is the only one and its failure
    // goes to the handler.
    if (fwasync_create_socket_bindopt_ex(1, low_port, handler, opaque, &pair[0], bindopt) < 0) {
        fwasync_error("%s: Failed to create sockets.", fn);
        pair[0] = 0;
        return -1;
    }
    return 0;
}

// The one failure outcome of a dual-stack connect: both sockets closed, the
// handler told.
static FwConn *fwasync_pair_failed(const int *pair, FwConnHandler handler, void *opaque)
{
    // A null pair is accepted, so the caller's argument check can use this too.
    for (int i = 0; pair && i < 2; i++)
        if (pair[i] != 0)
            fwasync__close_fd(pair[i]);
    fwasync__socket_failed(-1, handler, opaque);
    return nullptr;
}

FwConn *fwasync_make_connection_e_bindopt_wrp(fwd_env *env, int *pair, const uaddr_hvt *dst, uint16_t port,
                                              FwConnHandler handler, void *opaque, int timeout,
                                              const fw_bindopt *bindopt, int mask)
{
    static const char fn[] = "fwasync_make_connection_e_bindopt_wrp";
    if (!pair || !dst) {
        fwasync_debug("%s: invalid dst address supplied", fn);
        return fwasync_pair_failed(pair, handler, opaque);
    }
    // An IPv6 part equal to hv_in6addr_any counts as absent. IPv4 is offered when IPv6 is absent
    // or the IPv4 value is nonzero.
    const bool offer6 = memcmp(dst->ipv6.b, hv_in6addr_any.b, 16) != 0;
    const bool offer4 = !offer6 || dst->ipv4 != 0;
    inx_addr_hvt to{};
    int fd = 0;
    int unused = 0;
    // IPv6 is chosen whenever the mask, the address and the socket all allow it, and the IPv4
    // socket is then closed.
    if ((mask & 0x2) && offer6 && pair[1] != 0) {
        xaddr_from_addr6(&dst->ipv6, &to);
        fd = pair[1];
        unused = pair[0];
    } else if ((mask & 0x1) && offer4 && (pair[0] != 0 || pair[1] != 0)) {
        if (pair[0] != 0) {
            xaddr_from_addr(dst->ipv4, &to);
            fd = pair[0];
            unused = pair[1];
        } else {
            // An IPv6 socket reaches an IPv4 peer through its mapped address.
            in6_addr_hvt mapped{};
            // Builds ::ffff:a.b.c.d: ten zero bytes, two 0xff bytes, then the four IPv4 bytes as
            // stored in dst.
            mapped.b[10] = mapped.b[11] = 0xff;
            memcpy(&mapped.b[12], &dst->ipv4, 4);
            xaddr_from_addr6(&mapped, &to);
            fd = pair[1];
        }
    } else {
        // Example: mask 0x2 with only an IPv4 destination. Both sockets are closed and the handler
        // is told.
        fwasync_debug("%s: no valid protocol to use", fn);
        return fwasync_pair_failed(pair, handler, opaque);
    }
    // In the mapped case unused stays 0, because the only socket is the one in use.
    if (unused != 0)
        fwasync__close_fd(unused);
    return fwasync_make_connection_e_bindopt_ex(env, fd, &to, port, handler, opaque, timeout, bindopt);
}

FwConn *fwasync_connect_e_bindopt_wrp(fwd_env *env, const uaddr_hvt *dst, uint16_t port, int low_port,
                                      FwConnHandler handler, void *opaque, int timeout,
                                      const fw_bindopt *bindopt, int mask)
{
    if (!dst) {
        fwasync_debug("fwasync_connect_e_bindopt_wrp: invalid dst address supplied");
        fwasync__socket_failed(-1, handler, opaque);
        return nullptr;
    }
    int pair[2];
    // A failure here leaves no socket open and the handler was given to that step, so nothing more
    // is reported.
    if (fwasync_create_socket_bindopt_wrp(mask, low_port, handler, opaque, pair, bindopt) < 0) {
        fwasync_debug("fwasync_connect_e_bindopt_wrp: failed to bind socket: %s", strerror(errno));
        return nullptr;
    }
    return fwasync_make_connection_e_bindopt_wrp(env, pair, dst, port, handler, opaque, timeout, bindopt,
                                                 mask);
}

static const char *fwasync_sa_text(const sockaddr *sa, socklen_t len, char *buf, size_t size)
{
    // Any getnameinfo failure yields "?", so the log text is always a terminated string.
    if (getnameinfo(sa, len, buf, socklen_t(size), nullptr, 0, NI_NUMERICHOST) != 0)
        snprintf(buf, size, "?");
    return buf;
}

FwConn *fwasync_make_connection_ipv6_e(fwd_env *env, int selector, int fd, const char *host,
                                       const char *service, FwConnHandler handler, void *opaque, int timeout)
{
    static const char fn[] = "fwasync_make_connection_ipv6_e_olsolete";
    addrinfo hints{};
    // 1 resolves IPv4, 2 IPv6, 3 either. Any other value closes fd and returns null without
    // calling the handler.
    switch (selector) {
    case 1:
        hints.ai_family = AF_INET;
        break;
    case 2:
        hints.ai_family = AF_INET6;
        break;
    case 3:
        hints.ai_family = AF_UNSPEC;
        break;
    default:
        fwasync__close_fd(fd);
        return nullptr;
    }
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *res = nullptr;
    int gai = getaddrinfo(host, service, &hints, &res);
    if (gai != 0) {
        fwasync_debug("%s: getaddrinfo failed for address %s service %s : %s", fn, host ? host : "(null)",
                      service ? service : "(null)", gai_strerror(gai));
        // The name did not resolve: the socket is of no further use.
        fwasync__close_fd(fd);
        return nullptr;
    }
    int rc = SkConnect(fd, res->ai_addr, res->ai_addrlen);
    // errno is saved and restored around getnameinfo so that fwasync__start_connect sees the
    // connect's errno.
    int saved = errno;
    char text[NI_MAXHOST];
    fwasync_sa_text(res->ai_addr, res->ai_addrlen, text, sizeof(text));
    errno = saved;
    FwConn *conn = fwasync__start_connect(env, fd, rc, fn, text, handler, opaque, timeout);
    if (conn) {
        fwasync_topic("%s: %s: dowait is %d sock is %d", fn, text, rc, fd);
        // Only selector 1 fills peer_addr and peer_port; sin_port is stored unconverted, in
        // network byte order.
        if (selector == 1) {
            const auto *sin = reinterpret_cast<const sockaddr_in *>(res->ai_addr);
            xaddr_from_addr(sin->sin_addr.s_addr, &conn->peer_addr);
            conn->peer_port = sin->sin_port;
        }
        // The raw address is copied for every family, cut to the size of peer.
        memcpy(conn->addrs->peer, res->ai_addr, std::min<size_t>(res->ai_addrlen, sizeof(conn->addrs->peer)));
    }
    freeaddrinfo(res);
    return conn;
}

FwConn *fwasync_connect_ipv6_e(fwd_env *env, int selector, const char *host, const char *service,
                               int low_port, FwConnHandler handler, void *opaque, int timeout)
{
    int fd = -1;
    // selector doubles as the family argument. If the create fails, no name lookup runs.
    if (fwasync_create_socket_ex(selector, low_port, handler, opaque, &fd) < 0)
        return nullptr;
    return fwasync_make_connection_ipv6_e(env, selector, fd, host, service, handler, opaque, timeout);
}

FwConn *fwasync_connect_ipv6(int selector, const char *host, const char *service, int low_port,
                             FwConnHandler handler, void *opaque, int timeout)
{
    return fwasync_connect_ipv6_e(nullptr, selector, host, service, low_port, handler, opaque, timeout);
}
