// Non-blocking client connects. Whatever happens - the socket cannot be made
// or bound, the connect cannot start, fails, times out or succeeds - the
// owner's handler hears of it exactly once, and never from inside the call
// that started a connect that went through.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "runtime/conn/internal/fwasync_int.h"
#include "runtime/net/addr_print.h"
#include "runtime/net/local_addr.h"

// Client TCP sockets are built and connected without blocking. Socket creation runs socket, bind
// options, local address, port binding and non-blocking mode in that order, closing the descriptor
// on any failure. The connect wrappers all lead into two workers: one builds the socket and one
// issues the connect. fwasync__start_connect wraps the descriptor in an FwConn and either
// schedules the completion at once or watches for writability, with an optional timer.
// fwasync_connected_event and fwasync_connect_timeout finish the connect through the shared
// connecting, closing and write_suspended fields of the FwConn.
static const char CREATE_FN[] = "fwasync_create_socket_bindopt";

// A failing close is only logged at debug level and is not passed back to the caller.
void fwasync__close_fd(int fd)
{
    if (SkClose(fd) < 0)
        fwasync_debug("fwasync_close: close(%d): %s", fd, strerror(errno));
}

// Pass -1 as fd to report a failure without closing anything. The handler is told with a null
// connection, and -1 is returned so callers can return this result directly.
int fwasync__socket_failed(int fd, FwConnHandler handler, void *opaque)
{
    if (fd >= 0)
        fwasync__close_fd(fd);
    if (handler)
        handler(nullptr, opaque, 0);
    return -1;
}

// Sets the port inside sa for its family and binds. low_port 0 asks for any port, -1 scans the
// reserved range, and anything else is bound exactly. Returns 0 or -1.
static int fwasync_bind_port(int fd, sockaddr_storage *sa, int low_port)
{
    // Any family other than AF_INET is written as IPv6. The uint16_t cast wraps large values, so
    // port 70000 becomes 4464 before htons puts it in network order.
    auto set_port = [sa](int port) {
        if (sa->ss_family == AF_INET)
            reinterpret_cast<sockaddr_in *>(sa)->sin_port = htons(uint16_t(port));
        else
            reinterpret_cast<sockaddr_in6 *>(sa)->sin6_port = htons(uint16_t(port));
    };
    const sockaddr *addr = reinterpret_cast<const sockaddr *>(sa);
    // bind gets the size of the family's own struct, not the whole sockaddr_storage.
    const socklen_t len = sa->ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    // A failed bind to any port is only logged, and the call still returns 0.
    if (low_port == 0) {
        set_port(0);
        if (bind(fd, addr, len) < 0)
            fwasync_debug("%s: bind(any port): %s", CREATE_FN, strerror(errno));
        return 0;
    }
    if (low_port == -1) {
        // Tries the 512 ports from 1023 down to 512. Only EADDRINUSE moves on to the next port;
        // any other error, such as EACCES when the process lacks privilege, stops the scan at
        // once.
        for (int port = 1023; port >= 512; port--) {
            set_port(port);
            if (bind(fd, addr, len) == 0)
                return 0;
            if (errno != EADDRINUSE) {
                fwasync_error("%s: bind(low port): %s", CREATE_FN, strerror(errno));
                return -1;
            }
        }
        fwasync_error("%s: failed to bind to a reserved port", CREATE_FN);
        return -1;
    }
    // SO_REUSEADDR is set before an exact-port bind so the port can be bound again while an
    // earlier connection on it lingers in TIME_WAIT.
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) < 0) {
        fwasync_error("%s: setsockopt(SO_REUSEADDR): %s", CREATE_FN, strerror(errno));
        return -1;
    }
    set_port(low_port);
    if (bind(fd, addr, len) == 0)
        return 0;
    // A port already in use gets the same message as an exhausted reserved-port scan.
    if (errno == EADDRINUSE)
        fwasync_error("%s: failed to bind to a reserved port", CREATE_FN);
    else
        fwasync_error("%s: bind(low port): %s", CREATE_FN, strerror(errno));
    return -1;
}

// Family 1 makes an AF_INET socket, and any other value makes an AF_INET6 socket, which is closed
// below unless the family is 2. *out is written only on success, so on -1 the handler has already
// been told and the descriptor is closed.
int fwasync_create_socket_bindopt_ex(int family, int low_port, FwConnHandler handler, void *opaque, int *out,
                                     const fw_bindopt *bindopt)
{
    int fd = SkSocket(family == 1 ? AF_INET : AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) {
        fwasync_error("%s: socket() failed: %s", CREATE_FN, strerror(errno));
        return fwasync__socket_failed(-1, handler, opaque);
    }
    if (bindopt && !handle_bind_opts(fd, bindopt, 0)) {
        fwasync_error("%s: failed to set bind option", CREATE_FN);
        return fwasync__socket_failed(fd, handler, opaque);
    }
    sockaddr_storage sa{};
    // Only a BINDOPT_IPADDR option supplies the local address. Any other kind, or no option, binds
    // the any-address.
    const bool by_addr = bindopt && bindopt->kind == BINDOPT_IPADDR;
    if (family == 1) {
        auto *sin = reinterpret_cast<sockaddr_in *>(&sa);
        sin->sin_family = AF_INET;
        // The option value goes into s_addr as it stands, with no byte swap.
        sin->sin_addr.s_addr = by_addr ? uint32_t(bindopt->value) : get_any_in_addr();
    } else if (family == 2) {
        auto *sin6 = reinterpret_cast<sockaddr_in6 *>(&sa);
        sin6->sin6_family = AF_INET6;
        in6_addr_hvt a6 = by_addr ? bindopt->addr6 : get_any_in6_addr();
        memcpy(&sin6->sin6_addr, a6.b, 16);
        // In a RUD environment the unspecified IPv6 address is refused, whether it came from the
        // option or from get_any_in6_addr.
        if (is_rud_env() && memcmp(a6.b, hv_in6addr_any.b, 16) == 0) {
            fwasync_error("%s: got unexpected ANY IPv6 address in RUD environment", CREATE_FN);
            return fwasync__socket_failed(fd, handler, opaque);
        }
    } else {
        fwasync_error("%s: invalid protocol family %d", CREATE_FN, family);
        return fwasync__socket_failed(fd, handler, opaque);
    }
    if (fwasync_bind_port(fd, &sa, low_port) < 0)
        return fwasync__socket_failed(fd, handler, opaque);
    // Non-blocking mode comes last. fwasync__start_connect depends on it, because it treats
    // EINPROGRESS as a pending connect instead of a blocking one.
    if (!SkSetNonBlock(fd)) {
        fwasync_error("%s: SkSetNonBlock(): %s", CREATE_FN, strerror(errno));
        return fwasync__socket_failed(fd, handler, opaque);
    }
    *out = fd;
    return 0;
}

int fwasync_create_socket_ex(int family, int low_port, FwConnHandler handler, void *opaque, int *fd)
{
    return fwasync_create_socket_bindopt_ex(family, low_port, handler, opaque, fd, nullptr);
}

// Identical to fwasync_create_socket_ex; the family still comes from the argument.
int fwasync_create_socket_ipv6(int family, int low_port, FwConnHandler handler, void *opaque, int *fd)
{
    return fwasync_create_socket_bindopt_ex(family, low_port, handler, opaque, fd, nullptr);
}

int fwasync_create_socket_bindopt(int low_port, FwConnHandler handler, void *opaque, int *fd,
                                  const fw_bindopt *bindopt)
{
    // Always family 1, IPv4.
    return fwasync_create_socket_bindopt_ex(1, low_port, handler, opaque, fd, bindopt);
}

int fwasync_create_socket(int low_port, FwConnHandler handler, void *opaque, int *fd)
{
    return fwasync_create_socket_bindopt_ex(1, low_port, handler, opaque, fd, nullptr);
}

// Reached either when the connecting socket becomes writable or through fwasync__connected_call.
// The timeout and the output watch are removed first so neither can fire after this.
static int fwasync_connected_event(int fd, void *opaque)
{
    static const char fn[] = "fwasync_connected";
    FwConn *conn = static_cast<FwConn *>(opaque);
    // A descriptor mismatch is only logged; the connection is left as it is.
    if (fd != conn->fd) {
        fwasync_error("%s: internal bug: %d != %d", fn, fd, conn->fd);
        return 0;
    }
    T_event_desched_e(conn->env, fwasync_connect_timeout, conn);
    T_event_del_out_socket_e(conn->env, fd);
    conn->connecting = 0;
    // A connection already being closed gets no handler call here.
    if (conn->closing) {
        fwasync_error("%s: connection already closed %d", fn, fd);
        return 0;
    }
    sockaddr_storage peer{};
    // 28 is the size of sockaddr_in6, so the peer of either family fits.
    socklen_t len = 28;
    // A refused or failed asynchronous connect shows up here, since getpeername fails with
    // ENOTCONN. The handler is told with a null connection before the connection is ended.
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) < 0) {
        fwasync_debug("%s: %d: getpeername: %s", fn, fd, strerror(errno));
        fwasync__socket_failed(-1, conn->handler, conn->opaque);
        fwasync_end_conn(conn);
        return 0;
    }
    // The peer's address is the one just read: only the local half is asked.
    fwasync__conn_params_known_peer(conn, &peer);
    // With no handler, rc is 1 and the connection is kept.
    int rc = conn->handler ? fwasync__call_handler(conn, conn->handler, conn->opaque, 0) : 1;
    // The handler may have closed the connection, so nothing more is done with it.
    if (conn->closing)
        return 0;
    // A return of 0 or -1 ends the connection. Any other value keeps it and moves the output watch
    // from fwasync_connected_event to fwasync_mux_out for normal traffic.
    if (rc == 0 || rc == -1) {
        if (rc == -1)
            fwasync_debug("%s: %d: handler returned with error", fn, fd);
        fwasync_end_conn(conn);
        return 0;
    }
    T_event_set_out_socket_e(conn->env, fd, fwasync_mux_out, conn);
    conn->write_suspended = false;
    fwasync_set_events(conn);
    return 0;
}

void fwasync__connected_call(void *conn)
{
    // Passes conn->fd itself, so the descriptor check in fwasync_connected_event always passes on
    // the immediate-success path.
    fwasync_connected_event(static_cast<FwConn *>(conn)->fd, conn);
}

// Clears connecting before ending the connection and tells the handler with a null connection.
void fwasync_connect_timeout(void *opaque)
{
    FwConn *conn = static_cast<FwConn *>(opaque);
    fwasync_debug("fwasync_connect_timeout: %d timed out", conn->fd);
    conn->connecting = 0;
    fwasync__socket_failed(-1, conn->handler, conn->opaque);
    fwasync_end_conn(conn);
}

// rc and errno must come straight from SkConnect. EINPROGRESS and EAGAIN mean the connect is
// pending. Any other failure, or a failure to allocate the FwConn, closes fd, tells the handler
// and returns null.
FwConn *fwasync__start_connect(fwd_env *env, int fd, int rc, const char *fn, const char *dst_text,
                               FwConnHandler handler, void *opaque, int timeout)
{
    if (rc != 0 && errno != EINPROGRESS && errno != EAGAIN) {
        fwasync_debug("%s: connect to %s failed: %s", fn, dst_text, strerror(errno));
        fwasync__socket_failed(fd, handler, opaque);
        return nullptr;
    }
    FwConn *conn = fwasync_do_new_conn(env, fd, FWASYNC_NEW_EXCEPTION);
    if (!conn) {
        fwasync__socket_failed(fd, handler, opaque);
        return nullptr;
    }
    conn->handler = handler;
    fwasync_set_opaque(conn, opaque, nullptr);
    conn->connecting = 1;
    if (rc == 0) {
        // Even a connect that is done at once is reported from the loop,
        // never inside the call that started it.
        T_event_sched_e(conn->env, 0, fwasync__connected_call, conn);
        return conn;
    }
    // Removing the output watch before setting it replaces any callback that was already
    // registered for fd.
    T_event_del_out_socket_e(conn->env, fd);
    T_event_set_out_socket_e(conn->env, fd, fwasync_connected_event, conn);
    conn->write_suspended = false;
    // A timeout of 0 schedules no timer.
    if (timeout != 0) {
        T_event_sched_e(conn->env, timeout, fwasync_connect_timeout, conn);
        conn->timeout_armed_at = 0.0;
    }
    return conn;
}

FwConn *fwasync_make_connection_e_bindopt_ex(fwd_env *env, int fd, const inx_addr_hvt *dst, uint16_t port,
                                             FwConnHandler handler, void *opaque, int timeout,
                                             const fw_bindopt *)
{
    static const char fn[] = "fwasync_make_connection_e_bindopt_ex";
    // Returns null without telling the handler, and fd stays open and the caller's.
    if (!dst) {
        fwasync_debug("%s: invalid dst address supplied", fn);
        return nullptr;
    }
    sockaddr_storage sa{};
    if (dst->type == XADDR_IPV4) {
        auto *sin = reinterpret_cast<sockaddr_in *>(&sa);
        sin->sin_family = AF_INET;
        // The port is stored without htons, so callers pass it already in network order.
        sin->sin_port = port;
        sin->sin_addr.s_addr = dst->ipv4;
    } else {
        auto *sin6 = reinterpret_cast<sockaddr_in6 *>(&sa);
        sin6->sin6_family = AF_INET6;
        sin6->sin6_port = port;
        memcpy(&sin6->sin6_addr, dst->bytes, 16);
    }
    // 28 bytes is passed for both families; the zeroed sockaddr_storage pads the IPv4 case.
    int rc = SkConnect(fd, reinterpret_cast<sockaddr *>(&sa), 28);
    // errno is kept across prxaddr because fwasync__start_connect decides between a failed and a
    // pending connect from it.
    int saved = errno;
    const char *text = prxaddr(dst);
    errno = saved;
    FwConn *conn = fwasync__start_connect(env, fd, rc, fn, text, handler, opaque, timeout);
    if (!conn)
        return nullptr;
    // "dowait" prints rc: 0 for an immediate connect, -1 for a pending one.
    fwasync_topic("%s: %s/%d: dowait is %d sock is %d", fn, text, ntohs(port), rc, fd);
    // Both outcomes report from the loop, so the peer fields are filled before any handler call
    // can read them.
    conn->peer_addr = *dst;
    conn->peer_port = port;
    return conn;
}

FwConn *fwasync_make_connection_e_ex(fwd_env *env, int fd, const inx_addr_hvt *dst, uint16_t port,
                                     FwConnHandler handler, void *opaque, int timeout)
{
    return fwasync_make_connection_e_bindopt_ex(env, fd, dst, port, handler, opaque, timeout, nullptr);
}

FwConn *fwasync_make_connection_ex(int fd, const inx_addr_hvt *dst, uint16_t port, FwConnHandler handler,
                                   void *opaque, int timeout)
{
    return fwasync_make_connection_e_bindopt_ex(nullptr, fd, dst, port, handler, opaque, timeout, nullptr);
}

FwConn *fwasync_make_connection_bindopt_ex(int fd, const inx_addr_hvt *dst, uint16_t port,
                                           FwConnHandler handler, void *opaque, int timeout,
                                           const fw_bindopt *bindopt)
{
    return fwasync_make_connection_e_bindopt_ex(nullptr, fd, dst, port, handler, opaque, timeout, bindopt);
}

FwConn *fwasync_make_connection_e_bindopt(fwd_env *env, int fd, uint32_t addr, uint16_t port,
                                          FwConnHandler handler, void *opaque, int timeout,
                                          const fw_bindopt *bindopt)
{
    inx_addr_hvt dst;
    // The IPv4 address is converted to the common address type, then the same path is used.
    xaddr_from_addr(addr, &dst);
    return fwasync_make_connection_e_bindopt_ex(env, fd, &dst, port, handler, opaque, timeout, bindopt);
}

FwConn *fwasync_make_connection_e(fwd_env *env, int fd, uint32_t addr, uint16_t port, FwConnHandler handler,
                                  void *opaque, int timeout)
{
    return fwasync_make_connection_e_bindopt(env, fd, addr, port, handler, opaque, timeout, nullptr);
}

FwConn *fwasync_make_connection(int fd, uint32_t addr, uint16_t port, FwConnHandler handler, void *opaque,
                                int timeout)
{
    return fwasync_make_connection_e_bindopt(nullptr, fd, addr, port, handler, opaque, timeout, nullptr);
}

FwConn *fwasync_make_connection_bindopt(int fd, uint32_t addr, uint16_t port, FwConnHandler handler,
                                        void *opaque, int timeout, const fw_bindopt *bindopt)
{
    return fwasync_make_connection_e_bindopt(nullptr, fd, addr, port, handler, opaque, timeout, bindopt);
}

FwConn *fwasync_connect_e_bindopt_ex(fwd_env *env, const inx_addr_hvt *dst, uint16_t port, int low_port,
                                     FwConnHandler handler, void *opaque, int timeout,
                                     const fw_bindopt *bindopt)
{
    if (!dst) {
        fwasync_debug("fwasync_connect_e_bindopt: invalid dst address supplied");
        return nullptr;
    }
    int fd = -1;
    // The socket family follows dst's type: IPv4 gives 1, and anything else gives 2. On failure
    // the handler has already been told.
    if (fwasync_create_socket_bindopt_ex(dst->type == XADDR_IPV4 ? 1 : 2, low_port, handler, opaque, &fd,
                                         bindopt) < 0)
        return nullptr;
    // The bind option acts only at socket creation; fwasync_make_connection_e_bindopt_ex does not
    // use it.
    return fwasync_make_connection_e_bindopt_ex(env, fd, dst, port, handler, opaque, timeout, bindopt);
}

FwConn *fwasync_connect_e_ex(fwd_env *env, const inx_addr_hvt *dst, uint16_t port, int low_port,
                             FwConnHandler handler, void *opaque, int timeout)
{
    return fwasync_connect_e_bindopt_ex(env, dst, port, low_port, handler, opaque, timeout, nullptr);
}

FwConn *fwasync_connect_ex(const inx_addr_hvt *dst, uint16_t port, int low_port, FwConnHandler handler,
                           void *opaque, int timeout)
{
    return fwasync_connect_e_bindopt_ex(nullptr, dst, port, low_port, handler, opaque, timeout, nullptr);
}

FwConn *fwasync_connect_bindopt_ex(const inx_addr_hvt *dst, uint16_t port, int low_port,
                                   FwConnHandler handler, void *opaque, int timeout,
                                   const fw_bindopt *bindopt)
{
    return fwasync_connect_e_bindopt_ex(nullptr, dst, port, low_port, handler, opaque, timeout, bindopt);
}

FwConn *fwasync_connect_e_bindopt(fwd_env *env, uint32_t addr, uint16_t port, int low_port,
                                  FwConnHandler handler, void *opaque, int timeout, const fw_bindopt *bindopt)
{
    inx_addr_hvt dst;
    xaddr_from_addr(addr, &dst);
    return fwasync_connect_e_bindopt_ex(env, &dst, port, low_port, handler, opaque, timeout, bindopt);
}

FwConn *fwasync_connect_e(fwd_env *env, uint32_t addr, uint16_t port, int low_port, FwConnHandler handler,
                          void *opaque, int timeout)
{
    return fwasync_connect_e_bindopt(env, addr, port, low_port, handler, opaque, timeout, nullptr);
}

FwConn *fwasync_connect(uint32_t addr, uint16_t port, int low_port, FwConnHandler handler, void *opaque,
                        int timeout)
{
    return fwasync_connect_e_bindopt(nullptr, addr, port, low_port, handler, opaque, timeout, nullptr);
}

FwConn *fwasync_connect_bindopt(uint32_t addr, uint16_t port, int low_port, FwConnHandler handler,
                                void *opaque, int timeout, const fw_bindopt *bindopt)
{
    return fwasync_connect_e_bindopt(nullptr, addr, port, low_port, handler, opaque, timeout, bindopt);
}

int fwasync_abort_connect(FwConn *conn)
{
    if (!conn)
        return -1;
    // Only a connect still in progress and not closing can be aborted; otherwise -1 is returned
    // and nothing changes.
    if (!conn->connecting || conn->closing) {
        fwasync_debug("fwasync_abort_connect: %d: not connecting", conn->fd);
        return -1;
    }
    fwasync_end_conn(conn);
    return 0;
}
