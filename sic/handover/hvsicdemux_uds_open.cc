// The serving process's Unix-domain socket.
#include <sys/socket.h>

#include "base/debug/debug_gate.h"
#include "runtime/net/sockets.h"
#include "sic/handover/sic_handover.h"

#define DEMUX_ERRNO_DEBUG(err, ...) TD_DEBUG_LINE((err), __VA_ARGS__)

int hvsicdemux_uds_open(const char *name)
{
    if (!name)
        return -1;
    DEMUX_ERRNO_DEBUG(0, "hvsicdemux_uds_open: open path %s\n", name);
    int sock = fw_establish_unix(name, FW_UNIX_ABSTRACT | FW_UNIX_NONBLOCK, SOCK_DGRAM, nullptr, 0);
    // The kernel attaches each sender's credentials to its messages from
    // here on, so the receiver can tell who handed a connection in.
    const int on = 1;
    if (sock >= 0 && setsockopt(sock, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) < 0) {
        SkClose(sock);
        sock = -1;
    }
    if (sock < 0)
        DEMUX_ERRNO_DEBUG(-1, "hvsicdemux_uds_open:Failed to open socket %s", name);
    return sock;
}
