// Blocking TCP: bind options, listening, accepting, connecting with a
// time-out, and the name look-up that serves them.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include "runtime/net/internal/net_debug.h"
#include "runtime/net/internal/sock_close.h"
#include "runtime/net/local_addr.h"
#include "runtime/net/sockets.h"

// With FW_LISTEN_REUSEADDR in flags, lets a listening socket bind to a
// port that connections of an earlier one still hold; a failure only
// writes a line under `name`.
static void set_reuseaddr(int fd, int flags, const char *name)
{
    if (flags & FW_LISTEN_REUSEADDR) {
        int one = 1;
        if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0)
            NET_ERROR(errno, "%s: SO_REUSEADDR: failed", name);
    }
}

// 1 for success, 0 for failure; a null option is success. BINDOPT_VR with value -1 asks for any VR
// and is allowed only for servers, a client getting 0; any other value is applied with SkSetVR on
// either side. BINDOPT_IPADDR is refused for servers and accepted for clients, whose
// connect_blocking then binds the option's address through bind_local.
int handle_bind_opts(int fd, const fw_bindopt *opt, int server)
{
    if (opt == nullptr)
        return 1;
    switch (opt->kind) {
    case BINDOPT_VR:
        if (opt->value == -1) {
            if (!server)
                return 0;
            if (SkSetVRAny(fd) < 0) {
                NET_ERROR(errno, "handle_bind_opts: SkSetVRAny(%d) failed", fd);
                return 0;
            }
            return 1;
        }
        if (SkSetVR(fd, opt->value) < 0) {
            NET_ERROR(errno, "handle_bind_opts: SkSetVR(%d, %d)  failed", fd, opt->value);
            return 0;
        }
        return 1;
    case BINDOPT_IPADDR:
        if (!server)
            return 1;
        NET_ERROR(0, "handle_bind_opts: (sock=%d) BINDOPT_IPADDR is not supported for servers", fd);
        return 0;
    default:
        NET_ERROR(0, "handle_bind_opts: error: invalid bind option");
        return 0;
    }
}

static int can_make_socket(int family)
{
    // Support is probed by creating a stream socket of the family and closing it at once; no
    // address is bound.
    int fd = socket(family, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    close(fd);
    return 1;
}

int is_ipv4_supported()
{
    return can_make_socket(AF_INET);
}

int is_ipv6_supported()
{
    // Under an IPv4 override IPv6 is reported unsupported, so fw_establish_bindopt listens on the
    // IPv4 any address, which the override can then replace.
    if (is_virtual_local_address())
        return 0;
    return can_make_socket(AF_INET6);
}

int fw_get_connection(int listen_fd)
{
    int fd;
    // accept is retried when a signal interrupts it; any other failure returns -1 with errno from
    // accept.
    do {
        fd = accept(listen_fd, nullptr, nullptr);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        NET_DEBUG_ERRNO("fw_get_connection: accept failed on %d\n", listen_fd);
        return -1;
    }
    // The accepted socket is handed back non-blocking; if that cannot be set it is closed and -1
    // returned with the errno of the failed call.
    if (!SkSetNonBlock(fd)) {
        NET_DEBUG_ERRNO("fw_get_connection: nonblock ioctl on %d failed", fd);
        Sk__close_keep_errno(fd);
        return -1;
    }
    return fd;
}

// Waits for a non-blocking connect to finish; timeout 0 waits without
// limit.  0 connected; -1 with errno EAGAIN on time-out or the connect's
// own error.
static int finish_connect(int fd, int timeout)
{
    timeval limit = {timeout, 0};
    // The limit is passed only for a positive timeout, so 0 and negative values both wait without
    // limit; rc 0 is taken as the time-out.
    int rc = SkWaitOnFd(fd, 1, timeout > 0 ? &limit : nullptr);
    if (rc < 0)
        return -1;
    if (rc == 0) {
        errno = EAGAIN;
        return -1;
    }
    int err = 0;
    socklen_t len = sizeof err;
    // Once the socket is ready, SO_ERROR holds the connect's outcome; a nonzero value is moved
    // into errno for the caller.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
        return -1;
    if (err != 0) {
        errno = err;
        return -1;
    }
    return 0;
}

// Binds a client socket to the host's presented address: the bind option's
// address when it names one, else the override's bind address.
static int bind_local(int fd, int family, const fw_bindopt *opt)
{
    bool by_option = opt && opt->kind == BINDOPT_IPADDR;
    sockaddr_storage ss = {};
    socklen_t len;
    // Family 1 is IPv4 and anything else IPv6, as in connect_blocking.
    if (family == 1) {
        auto *in = reinterpret_cast<sockaddr_in *>(&ss);
        in->sin_family = AF_INET;
        // The option's value goes into s_addr as it stands, with no byte-order conversion.
        in->sin_addr.s_addr = by_option ? uint32_t(opt->value) : get_any_in_addr();
        len = sizeof *in;
    } else {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&ss);
        in6_addr_hvt local = by_option ? opt->addr6 : get_any_in6_addr();
        in6->sin6_family = AF_INET6;
        std::memcpy(&in6->sin6_addr, local.b, 16);
        len = sizeof *in6;
    }
    return bind(fd, reinterpret_cast<sockaddr *>(&ss), len);
}

// The blocking connect: family 1 IPv4, else IPv6.  The connect runs
// non-blocking and is waited for with poll, so that no process-wide alarm
// or signal handler is involved; a time-out reports EAGAIN.  The socket is
// returned in blocking mode.
static int connect_blocking(int family, sockaddr_storage *dst, socklen_t dst_len, int port, int timeout,
                            const fw_bindopt *opt)
{
    // The port is set here, after look-up, in network order, overwriting whatever port the
    // resolved address carried.
    if (family == 1)
        reinterpret_cast<sockaddr_in *>(dst)->sin_port = htons(uint16_t(port));
    else
        reinterpret_cast<sockaddr_in6 *>(dst)->sin6_port = htons(uint16_t(port));

    int fd = socket(family == 1 ? AF_INET : AF_INET6, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    // server 0: a VR option of -1 fails here, while an address option passes and is acted on by
    // bind_local below.
    if (!handle_bind_opts(fd, opt, 0)) {
        NET_ERROR(0, "fw_get_connected_tcp: failed to set bind option");
        close(fd);
        return -1;
    }
    // The source address is pinned only under an override or an address option; otherwise the
    // kernel chooses it when connecting.
    if ((is_virtual_local_address() || (opt && opt->kind == BINDOPT_IPADDR)) &&
        bind_local(fd, family, opt) < 0) {
        NET_ERROR(errno, "fw_get_connected_tcp: failed to bind Virtual IP");
        Sk__close_keep_errno(fd);
        return -1;
    }
    // The original flags are kept so blocking mode can be restored once the connect has finished.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        Sk__close_keep_errno(fd);
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr *>(dst), dst_len) < 0) {
        // An immediate success skips the wait. EINTR is treated like EINPROGRESS, since the
        // connect carries on in the background; any other error, a time-out or a failed wait
        // closes the socket with errno kept.
        if ((errno != EINPROGRESS && errno != EINTR) || finish_connect(fd, timeout) < 0) {
            Sk__close_keep_errno(fd);
            return -1;
        }
    }
    if (fcntl(fd, F_SETFL, flags) < 0) {
        Sk__close_keep_errno(fd);
        return -1;
    }
    return fd;
}

static int connect_xaddr(const inx_addr_hvt *dst, int port, int timeout, const fw_bindopt *opt)
{
    sockaddr_storage ss = {};
    socklen_t len;
    // xaddr_to_sa fills the sockaddr and its length; any type other than XADDR_IPV4 is then
    // connected as IPv6.
    if (xaddr_to_sa(dst, reinterpret_cast<sockaddr *>(&ss), &len) < 0)
        return -1;
    return connect_blocking(dst->type == XADDR_IPV4 ? 1 : 2, &ss, len, port, timeout, opt);
}

int fw_get_connected_tcp(const inx_addr_hvt *dst, int port, int timeout)
{
    return connect_xaddr(dst, port, timeout, nullptr);
}

int fw_callsocket_addr_bindopt(const inx_addr_hvt *dst, int port, int timeout, void *, const fw_bindopt *opt)
{
    // The connected socket is handed back non-blocking; the unnamed pointer parameter is not used.
    int fd = connect_xaddr(dst, port, timeout, opt);
    if (fd >= 0)
        SkSetNonBlock(fd);
    return fd;
}

int fw_callsocket_addr(const inx_addr_hvt *dst, int port, int timeout, void *unused)
{
    return fw_callsocket_addr_bindopt(dst, port, timeout, unused, nullptr);
}

int fw_callsocket_bindopt(int family, const char *host, int port, int timeout, void *, const fw_bindopt *opt)
{
    char service[64];
    // The port doubles as the decimal service name, e.g. 8080 becomes "8080"; connect_blocking
    // sets the same port again.
    std::snprintf(service, sizeof service, "%d", port);
    fw_addrinfo_t found;
    // Only the first result of the look-up is tried and its family picks IPv4 or IPv6; family here
    // is 1, 2 or 3 as fw_getaddrinfo reads it.
    if (fw_getaddrinfo(family, host, service, 0, 0, &found) < 0)
        return -1;
    sockaddr_storage ss = {};
    std::memcpy(&ss, found.addr, sizeof found.addr);
    // addrlen may exceed the copied buffer; clamping keeps connect from reading past it.
    socklen_t len =
        socklen_t(found.addrlen) > sizeof found.addr ? sizeof found.addr : socklen_t(found.addrlen);
    int fd = connect_blocking(found.family == AF_INET ? 1 : 2, &ss, len, port, timeout, opt);
    if (fd >= 0)
        SkSetNonBlock(fd);
    return fd;
}

int fw_callsocket_ex(int family, const char *host, int port, int timeout, void *unused)
{
    return fw_callsocket_bindopt(family, host, port, timeout, unused, nullptr);
}

int fw_callsocket(const char *host, int port, int timeout, void *unused)
{
    // Family 1 restricts the look-up to IPv4.
    return fw_callsocket_bindopt(1, host, port, timeout, unused, nullptr);
}

int fw_callsocket_noauth_bindopt(int family, const char *host, int port, int timeout, void *unused, int,
                                 const fw_bindopt *opt)
{
    // The int parameter is not used; the call is the same as fw_callsocket_bindopt.
    return fw_callsocket_bindopt(family, host, port, timeout, unused, opt);
}

int fw_callsocket_noauth_ex(int family, const char *host, int port, int timeout, void *unused, int value)
{
    return fw_callsocket_noauth_bindopt(family, host, port, timeout, unused, value, nullptr);
}

int fw_callsocket_noauth(const char *host, int port, int timeout, void *unused, int value)
{
    return fw_callsocket_noauth_bindopt(1, host, port, timeout, unused, value, nullptr);
}

// The name under which every listen path in this file writes its lines.
static const char establish_name[] = "fw_establish_withaddr_bindopt_ex";

int fw_establish_withxaddr_bindopt(const inx_addr_hvt *addr, int port, int flags, int override_flag,
                                   int backlog, const fw_bindopt *opt)
{
    if (addr == nullptr) {
        NET_ERROR(0, "%s: Invalid address supplied", establish_name);
        return -1;
    }
    sockaddr_storage ss = {};
    socklen_t len;
    int family;
    if (addr->type == XADDR_IPV4) {
        auto *in = reinterpret_cast<sockaddr_in *>(&ss);
        // htonl of the tagged IPv4 value gives the value for the sockaddr; a result of 0 is the
        // any address.
        uint32_t local = htonl(addr->ipv4);
        if (local == 0) {
            if (override_flag && is_virtual_local_address())
                local = get_any_in_addr();
            else if (flags & FW_LISTEN_LOOPBACK)
                local = htonl(INADDR_LOOPBACK);
        }
        in->sin_family = AF_INET;
        in->sin_port = htons(uint16_t(port));
        in->sin_addr.s_addr = local;
        len = sizeof *in;
        family = AF_INET;
    } else if (addr->type == XADDR_IPV6) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&ss);
        in6_addr_hvt local = addr->ipv6;
        // An address hv_addr6_valid rejects is replaced: the override's address when override_flag
        // is set, loopback with FW_LISTEN_LOOPBACK, else get_any_in6_addr, which under an IPv6
        // override is the override address even without override_flag and otherwise ::.
        if (!hv_addr6_valid(&local)) {
            if (override_flag && is_virtual_local_address6())
                local = get_any_in6_addr();
            else if (flags & FW_LISTEN_LOOPBACK)
                local = hv_in6addr_loopback;
            else
                local = get_any_in6_addr();
        }
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(uint16_t(port));
        std::memcpy(&in6->sin6_addr, local.b, 16);
        len = sizeof *in6;
        family = AF_INET6;
    } else {
        NET_ERROR(0, "%s: Invalid iptype: %d", establish_name, addr->type);
        return -1;
    }

    int fd = socket(family, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    // SO_REUSEADDR must be set before bind to affect it.
    set_reuseaddr(fd, flags, establish_name);
    // server 1: a VR option of -1 becomes SkSetVRAny, and an address option is refused.
    if (!handle_bind_opts(fd, opt, 1)) {
        close(fd);
        NET_ERROR(0, "%s: failed to set bind options", establish_name);
        return -1;
    }
    if (bind(fd, reinterpret_cast<sockaddr *>(&ss), len) < 0) {
        Sk__close_keep_errno(fd);
        return -1;
    }
    // A socket that cannot be made non-blocking is still listened on; only a debug line records
    // it.
    if (!SkSetNonBlock(fd))
        NET_DEBUG_ERRNO("%s: set nonblock failed", establish_name);
    // A backlog under 1 becomes 200, e.g. 0 or -5 both listen with 200.
    if (listen(fd, backlog < 1 ? 200 : backlog) < 0) {
        NET_DEBUG("%s: listen failed with errno=%d", establish_name, errno);
        Sk__close_keep_errno(fd);
        return -1;
    }
    return fd;
}

int fw_establish_withaddr_bindopt(uint32_t addr_ho, int port, int flags, int override_flag, int backlog,
                                  const fw_bindopt *opt)
{
    inx_addr_hvt x;
    // addr_ho is the IPv4 address in host order; 0 asks for the any address.
    return fw_establish_withxaddr_bindopt(xaddr_from_addr(addr_ho, &x), port, flags, override_flag, backlog,
                                          opt);
}

int fw_establish_withaddr(uint32_t addr_ho, int port, int flags, int override_flag, int backlog)
{
    return fw_establish_withaddr_bindopt(addr_ho, port, flags, override_flag, backlog, nullptr);
}

int fw_establish_bindopt(int port, int flags, int override_flag, int backlog, const fw_bindopt *opt)
{
    inx_addr_hvt any;
    // The IPv6 any address is used when an IPv6 socket can be made and no IPv4 override is active,
    // else the IPv4 any address; fw_establish_withxaddr_bindopt then applies the override and
    // loopback rules.
    if (is_ipv6_supported())
        xaddr_from_addr6(&hv_in6addr_any, &any);
    else
        xaddr_from_addr(0, &any);
    return fw_establish_withxaddr_bindopt(&any, port, flags, override_flag, backlog, opt);
}

int fw_establish(int port, int flags, int override_flag, int backlog)
{
    return fw_establish_bindopt(port, flags, override_flag, backlog, nullptr);
}

int fw_getaddrinfo(int family, const char *host, const char *service, int flags, int override_flag,
                   fw_addrinfo_t *out)
{
    if (out == nullptr)
        return -1;
    addrinfo hints = {};
    // AI_PASSIVE makes a null host resolve to the wildcard address, which the block at the end may
    // replace.
    hints.ai_flags = AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // 1 is IPv4, 2 IPv6 and 3 either; other values fail before any look-up.
    switch (family) {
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
        NET_DEBUG("fw_getaddrinfo: unknown protocol option");
        return -1;
    }
    addrinfo *res = nullptr;
    int rc = getaddrinfo(host, service, &hints, &res);
    if (rc != 0 || res == nullptr) {
        NET_DEBUG("fw_getaddrinfo: failed for address %s service %s : %s", host ? host : "(null)",
                  service ? service : "(null)", gai_strerror(rc));
        return -1;
    }
    // Only the first result is kept; addrlen is the resolver's full length even when the address
    // had to be cut to fit the buffer, so users clamp it.
    out->socktype = res->ai_socktype;
    out->family = res->ai_family;
    out->protocol = res->ai_protocol;
    out->addrlen = int32_t(res->ai_addrlen);
    std::memset(out->addr, 0, sizeof out->addr);
    std::memcpy(out->addr, res->ai_addr,
                res->ai_addrlen < sizeof out->addr ? res->ai_addrlen : sizeof out->addr);
    freeaddrinfo(res);

    // Only a null host is adjusted: with override_flag under an override the wildcard becomes the
    // override's bind address for the family found, else FW_LISTEN_LOOPBACK makes it loopback. The
    // override test is the IPv4 one even for an IPv6 result.
    if (host == nullptr) {
        auto *in = reinterpret_cast<sockaddr_in *>(out->addr);
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(out->addr);
        bool as_override = override_flag && is_virtual_local_address();
        if (out->family == AF_INET && (as_override || (flags & FW_LISTEN_LOOPBACK)))
            in->sin_addr.s_addr = as_override ? get_any_in_addr() : htonl(INADDR_LOOPBACK);
        if (out->family == AF_INET6 && (as_override || (flags & FW_LISTEN_LOOPBACK))) {
            in6_addr_hvt local = as_override ? get_any_in6_addr() : hv_in6addr_loopback;
            std::memcpy(&in6->sin6_addr, local.b, 16);
        }
    }
    return 0;
}

int fw_establish_ipv6(int family, const char *host, const char *service, int flags, int override_flag,
                      int backlog)
{
    static const char name[] = "fw_establish_ipv6";
    fw_addrinfo_t found;
    if (fw_getaddrinfo(family, host, service, flags, override_flag, &found) < 0) {
        NET_ERROR(errno, "%s: fw_getaddrinfo failed", name);
        return -1;
    }
    // Socket type and protocol come from the look-up, stream and TCP as the hints ask; the socket
    // is left in the mode socket gave it.
    int fd = socket(found.family, found.socktype, found.protocol);
    if (fd < 0)
        return -1;
    set_reuseaddr(fd, flags, name);
    // The stored length may exceed the copied address, so it is clamped to the buffer.
    socklen_t len =
        socklen_t(found.addrlen) > sizeof found.addr ? sizeof found.addr : socklen_t(found.addrlen);
    if (bind(fd, reinterpret_cast<sockaddr *>(found.addr), len) < 0) {
        // Closed with errno kept, so the debug line reports the bind's error.
        Sk__close_keep_errno(fd);
        NET_DEBUG_ERRNO("%s: bind failed", name);
        return -1;
    }
    if (listen(fd, backlog < 1 ? 200 : backlog) < 0) {
        Sk__close_keep_errno(fd);
        NET_DEBUG_ERRNO("%s: listen failed", name);
        return -1;
    }
    return fd;
}
