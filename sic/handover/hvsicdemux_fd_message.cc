// One datagram that carries a descriptor beside its bytes.
#include "sic/handover/internal/hvsicdemux_fd_message.h"

#include <sys/uio.h>

#include <cstring>

ssize_t hvsicdemux__send_with_fd(int sock, const sockaddr *to, socklen_t to_len, int fd, const void *bytes,
                                 size_t len, int flags)
{
    // Room for one descriptor with the padding the platform's headers need:
    // a control area any smaller is sent without the descriptor.
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int))] = {};
    iovec iov = {const_cast<void *>(bytes), len};
    msghdr msg = {};
    msg.msg_name = const_cast<sockaddr *>(to);
    msg.msg_namelen = to ? to_len : 0;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(c), &fd, sizeof fd);
    return sendmsg(sock, &msg, flags);
}
