// Receiving a handed-over connection: one datagram carrying exactly one TCP
// socket descriptor, from a sender of the receiver's own user or root.
// Whatever else arrives is refused, and every descriptor received with it
// is closed, so a sender can neither leak descriptors into this process nor
// hand in anything but a TCP connection.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "base/debug/debug_gate.h"
#include "runtime/net/sockets.h"
#include "sic/handover/sic_handover.h"

#define DEMUX_ERRNO_DEBUG(err, ...) TD_DEBUG_LINE((err), __VA_ARGS__)

namespace {

// Room for the one descriptor and the credentials; a few descriptors more
// still fit, so that a sender's extra ones arrive here and are closed
// rather than being cut off unseen.
constexpr size_t control_size = CMSG_SPACE(8 * sizeof(int)) + CMSG_SPACE(sizeof(ucred));

struct Received {
    int fds[16];
    int n_fds = 0;
    bool have_creds = false;
    ucred creds = {};
    bool unknown = false;
};

} // namespace

static void collect(msghdr *msg, Received *got)
{
    for (cmsghdr *c = CMSG_FIRSTHDR(msg); c; c = CMSG_NXTHDR(msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            const size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < n; i++) {
                int fd;
                memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                if (got->n_fds < int(sizeof got->fds / sizeof got->fds[0]))
                    got->fds[got->n_fds++] = fd;
                else
                    SkClose(fd);
            }
        } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                   c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            memcpy(&got->creds, CMSG_DATA(c), sizeof got->creds);
            got->have_creds = true;
        } else {
            got->unknown = true;
        }
    }
}

static bool is_tcp_socket(int fd)
{
    int type = 0;
    int protocol = 0;
    socklen_t len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) < 0 || type != SOCK_STREAM)
        return false;
    len = sizeof protocol;
    return getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &len) == 0 && protocol == IPPROTO_TCP;
}

// The one acceptable descriptor of what arrived, or -1.
static int check(const msghdr &msg, const Received &got)
{
    if (msg.msg_flags & (MSG_CTRUNC | MSG_TRUNC)) {
        DEMUX_ERRNO_DEBUG(0, "hvsicdemux_receive_fd: message cut short (flags 0x%x)",
                          unsigned(msg.msg_flags));
        return -1;
    }
    if (got.unknown) {
        DEMUX_ERRNO_DEBUG(0, "hvsicdemux_receive_fd: got control message of unknown type");
        return -1;
    }
    if (!got.have_creds || (got.creds.uid != 0 && got.creds.uid != geteuid())) {
        DEMUX_ERRNO_DEBUG(0, "hvsicdemux_receive_fd: sender uid %d is not trusted",
                          got.have_creds ? int(got.creds.uid) : -1);
        return -1;
    }
    if (got.n_fds != 1) {
        DEMUX_ERRNO_DEBUG(0, "hvsicdemux_receive_fd: got %d descriptors, expected one", got.n_fds);
        return -1;
    }
    if (!is_tcp_socket(got.fds[0])) {
        DEMUX_ERRNO_DEBUG(0, "hvsicdemux_receive_fd: descriptor %d is not a TCP socket", got.fds[0]);
        return -1;
    }
    return got.fds[0];
}

int hvsicdemux_receive_fd(int sock, void *buf, int size, int *len)
{
    if (!buf) {
        DEMUX_ERRNO_DEBUG(0, "hvsicdemux_receive_fd: Parameters error buf is NULL");
        return -1;
    }
    if (sock < 0 || size <= 0 || !len) {
        DEMUX_ERRNO_DEBUG(0, "hvsicdemux_receive_fd: Parameters error");
        return -1;
    }
    memset(buf, 0, size_t(size));
    alignas(cmsghdr) unsigned char control[control_size];
    iovec iov = {buf, size_t(size)};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(sock, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (n < 0) {
        DEMUX_ERRNO_DEBUG(-1, "hvsicdemux_receive_fd: recvmsg failed");
        return -1;
    }
    Received got;
    collect(&msg, &got);
    const int fd = check(msg, got);
    for (int i = 0; i < got.n_fds; i++) {
        if (got.fds[i] != fd)
            SkClose(got.fds[i]);
    }
    if (fd >= 0)
        *len = int(n);
    return fd;
}
