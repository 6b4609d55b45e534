// Blocking Unix-domain sockets: client, server and the socket address, with
// names either in the file system or in the abstract name space.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "runtime/net/internal/net_debug.h"
#include "runtime/net/internal/sock_close.h"
#include "runtime/net/sockets.h"

// Paths of 108 characters or more never fit sun_path with its NUL.
static const size_t uds_path_limit = 108;

int fw_set_unix_saddr(struct sockaddr_un *sa, socklen_t *len, const char *path, int flags)
{
    // errno tells callers why, for their own failure lines.
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    bool abstract = flags & FW_UNIX_ABSTRACT;
    size_t path_len = std::strlen(path);
    if (path_len > (abstract ? 106u : 107u)) {
        NET_DEBUG("%s: %spath (%s) is longer than unix domain path size", "fw_set_unix_saddr",
                  abstract ? "abstract " : "", path);
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memset(sa, 0, sizeof *sa);
    sa->sun_family = AF_UNIX;
    char *dst = sa->sun_path + (abstract ? 1 : 0);
    std::snprintf(dst, sizeof sa->sun_path - (abstract ? 1 : 0), "%s", path);
    *len = socklen_t(2 + (abstract ? 1 : 0) + path_len);
    return 0;
}

// The checks, the socket and its address that client and server share;
// `name` heads the debug lines, and `socket_what` and `address_what` name
// the socket and the address in them. -1 with nothing left open on failure.
static int open_unix_socket(const char *name, const char *path, int flags, int type, sockaddr_un *sa,
                            socklen_t *len, const char *socket_what, const char *address_what)
{
    if (path == nullptr) {
        NET_DEBUG("%s: bad param path is null", name);
        return -1;
    }
    if (std::strlen(path) >= uds_path_limit) {
        NET_DEBUG("%s: path exceed the UDS size", name);
        return -1;
    }
    int fd = socket(AF_UNIX, type, 0);
    if (fd < 0) {
        NET_DEBUG_ERRNO("%s: failed to create %s", name, socket_what);
        return -1;
    }
    if (fw_set_unix_saddr(sa, len, path, flags) < 0) {
        NET_DEBUG_ERRNO("%s: failed to set %s %s", name, address_what, path);
        close(fd);
        return -1;
    }
    return fd;
}

int fw_get_connected_unix_ex(const char *path, int flags, int type, void *, int do_connect)
{
    static const char name[] = "fw_get_connected_unix";
    sockaddr_un sa;
    socklen_t len;
    int fd = open_unix_socket(name, path, flags, type, &sa, &len, "socket", "unix domain address");
    if (fd < 0)
        return -1;
    if ((flags & FW_UNIX_NONBLOCK) && !SkSetNonBlock(fd)) {
        NET_DEBUG_ERRNO("%s: failed to set fd %d to non blocking mode", name, fd);
        close(fd);
        return -1;
    }
    if (do_connect && connect(fd, reinterpret_cast<sockaddr *>(&sa), len) < 0) {
        NET_DEBUG_ERRNO("%s: failed to connect to %s", name, path);
        Sk__close_keep_errno(fd);
        return -1;
    }
    return fd;
}

int fw_get_connected_unix(const char *path, int flags, int type, void *unused)
{
    return fw_get_connected_unix_ex(path, flags, type, unused, type != SOCK_DGRAM);
}

// A socket file is created readable and writable by its owner only: the
// socket's own mode, set before bind, becomes the file's mode, so there is
// no moment in which other users could connect.
int fw_establish_unix(const char *path, int flags, int type, void *, int backlog)
{
    static const char name[] = "fw_establish_unix";
    sockaddr_un sa;
    socklen_t len;
    int fd = open_unix_socket(name, path, flags, type, &sa, &len, "unix socket", "unix address");
    if (fd < 0)
        return -1;
    bool in_file_system = !(flags & FW_UNIX_ABSTRACT);
    bool mode_preset = in_file_system && fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), len) < 0) {
        NET_DEBUG_ERRNO("%s: failed to bind unix socket %d to path %s", name, fd, path);
        Sk__close_keep_errno(fd);
        return -1;
    }
    if (in_file_system && !mode_preset && chmod(path, S_IRUSR | S_IWUSR) < 0) {
        NET_DEBUG_ERRNO("%s: failed to restrict unix socket %s to its owner", name, path);
        unlink(path);
        Sk__close_keep_errno(fd);
        return -1;
    }
    if ((flags & FW_UNIX_NONBLOCK) && !SkSetNonBlock(fd)) {
        NET_DEBUG_ERRNO("%s: failed to set fd %d to non blocking mode", name, fd);
        close(fd);
        return -1;
    }
    if (type != SOCK_DGRAM && listen(fd, backlog < 1 ? 200 : backlog) < 0) {
        NET_DEBUG_ERRNO("%s: failed to listen on fd (queue=%d)", name, backlog);
        Sk__close_keep_errno(fd);
        return -1;
    }
    return fd;
}
