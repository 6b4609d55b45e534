// The server side of connections: accepting a socket, and connections over
// descriptors that are no sockets.
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "runtime/conn/internal/fwasync_int.h"

int fwasync_accept(int listen_fd)
{
    sockaddr_storage own{};
    socklen_t len = 28;
    if (getsockname(listen_fd, reinterpret_cast<sockaddr *>(&own), &len) < 0) {
        fwasync_debug("fwasync_accept: getsockname(%d) failed: %s", listen_fd, strerror(errno));
        return -1;
    }
    // The new socket comes non-blocking from accept itself.
    int fd;
    do {
        sockaddr_storage peer{};
        socklen_t plen = sizeof(peer);
        fd = accept4(listen_fd, reinterpret_cast<sockaddr *>(&peer), &plen, SOCK_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // The caller reads the reason (EAGAIN: nothing pending) after the line.
        int saved = errno;
        fwasync_debug("fwasync_accept: accept(%d) failed: %s", listen_fd, strerror(saved));
        errno = saved;
        return -1;
    }
    // Out-of-band bytes arrive within the normal input.
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &one, sizeof(one));
    return fd;
}

FwConn *fwasync_new_pipe_e(fwd_env *env, int fd)
{
    return fwasync_do_new_conn(env, fd, 0);
}

FwConn *fwasync_new_pipe(int fd)
{
    return fwasync_new_pipe_e(nullptr, fd);
}
