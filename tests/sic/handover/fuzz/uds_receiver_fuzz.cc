// Feeds arbitrary datagrams, each with a TCP descriptor, to the receiving
// side over a socket pair: a record that is taken replays only tuples of
// the state the handshake is in, never hands the handshake a local SIC
// name with a context number, and leaves no descriptor behind.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "sic/handover/internal/hvsicdemux_receiver.h"
#include "sic/handover/sic_handover.h"
#include "sic/server/internal/sic_server_internal.h"

namespace {

int calls;

// Walks the current protocol's states as the server handshake does.
int step(FwConn *conn, void *data, int len)
{
    static const int next[][2] = {{1, 2}, {2, 3}, {3, 10}, {10, 11}, {11, 16}, {16, 17}, {17, 4}};
    if (conn->value == SICS_WANTED_NAME && len > 14 && data && memchr(data, 0, size_t(len)) &&
        strncmp(static_cast<char *>(data), SIC_LOCAL_SIC_NAME, 14) == 0 && static_cast<char *>(data)[14])
        std::abort();
    int state = conn->value;
    for (const auto &n : next)
        state = n[0] == conn->value ? n[1] : state;
    conn->value = state;
    calls++;
    return 1;
}

void send_with_fd(int sock, int fd, const uint8_t *data, size_t size)
{
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int))] = {};
    iovec iov = {const_cast<uint8_t *>(data), size};
    msghdr m = {};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr *c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(c), &fd, sizeof fd);
    sendmsg(sock, &m, MSG_DONTWAIT);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > SIC_HVSICDEMUX_MSG_MAX)
        return 0;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM, 0, sv) < 0)
        return 0;
    const int on = 1;
    setsockopt(sv[1], SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    const int tcp = socket(AF_INET, SOCK_STREAM, 0);
    send_with_fd(sv[0], tcp, data, size);
    close(tcp);

    int fd = -1;
    SicHvsicdemuxMsg *msg = nullptr;
    if (hvsicdemux__receive_record(sv[1], &fd, &msg) == 0) {
        FwConn conn = {};
        conn.value = SICS_VERSION;
        calls = 0;
        const int rc = hvsicdemux__replay(&conn, msg, step);
        if (rc >= 0 && calls != msg->count)
            std::abort();
        sic_hvsicdemux_uds_free(&msg);
        close(fd);
    }
    // Every descriptor of this input is closed again: the next one reuses
    // the lowest number.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    if (probe > tcp)
        std::abort();
    close(probe);
    close(sv[0]);
    close(sv[1]);
    return 0;
}
