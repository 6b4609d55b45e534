// The demultiplexer's side of a hand-over: the connection's descriptor and
// the record of the handshake so far travel in one datagram to the process
// serving the wanted SIC name.
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

#include "base/debug/debug_gate.h"
#include "runtime/net/sockets.h"
#include "sic/handover/internal/hvsicdemux_fd_message.h"
#include "sic/handover/sic_handover.h"

#define DEMUX_ERRNO_DEBUG(err, ...) TD_DEBUG_LINE((err), __VA_ARGS__)

// Sends the bytes with the descriptor to the abstract name; 0 or -1.
static int send_with_fd(const char *name, int fd, const unsigned char *bytes, size_t len)
{
    // The destination address is built before any socket exists, so a name that cannot form an
    // abstract address fails with nothing to close.
    sockaddr_un addr;
    socklen_t addr_len = 0;
    if (fw_set_unix_saddr(&addr, &addr_len, name, FW_UNIX_ABSTRACT) < 0)
        return -1;
    // A fresh non-blocking socket is made for each hand-over and closed after its single send, so
    // a send to a busy receiver fails instead of waiting.
    int sock = fw_get_connected_unix(name, FW_UNIX_ABSTRACT | FW_UNIX_NONBLOCK, SOCK_DGRAM, nullptr);
    if (sock < 0) {
        DEMUX_ERRNO_DEBUG(0, "sic_server_hvsicdemux_migration: Failed create Unix Scoket");
        return -1;
    }
    // MSG_NOSIGNAL keeps a vanished receiver from raising SIGPIPE in this process; the error comes
    // back as the result instead.
    const ssize_t sent = hvsicdemux__send_with_fd(sock, reinterpret_cast<sockaddr *>(&addr), addr_len, fd,
                                                  bytes, len, MSG_NOSIGNAL);
    // A datagram goes whole or not at all, so any result other than len, including -1, counts as
    // failure.
    if (sent != ssize_t(len))
        DEMUX_ERRNO_DEBUG(-1, "sic_server_hvsicdemux_migration: Failed sendmsg UDS");
    // Only this temporary socket is closed here; the handed-over descriptor fd stays open for the
    // caller to end.
    SkClose(sock);
    return sent == ssize_t(len) ? 0 : -1;
}

int sic_server_hvsicdemux_migration(int fd, const SicServer *server, SicHvsicdemuxMsg *data,
                                    const char *sic_name)
{
    if (!server || !data || !sic_name || fd < 0) {
        DEMUX_ERRNO_DEBUG(0, "sic_server_hvsicdemux_migration: Param Error[server=%p, data=%p]",
                          static_cast<const void *>(server), static_cast<void *>(data));
        return -1;
    }
    // serialize refuses any total of SIC_HVSICDEMUX_MSG_MAX or more, so whatever it writes fits
    // this buffer.
    unsigned char bytes[SIC_HVSICDEMUX_MSG_MAX];
    if (sic_hvsicdemux_uds_serial(SIC_HVSICDEMUX_SERIALIZE, bytes, sizeof bytes, data) < 0) {
        DEMUX_ERRNO_DEBUG(0, "sic_server_hvsicdemux_migration: Failed UDS serilized failed");
        return -1;
    }
    char name[HVSICDEMUX_UDS_NAME_SIZE];
    // The socket name comes from the server's port and the SIC name, following the naming rule the
    // serving process's sockets are bound by.
    const int name_len = hvsicdemux_generate_uds_name(server->port, sic_name, name);
    if (name_len < 0) {
        DEMUX_ERRNO_DEBUG(
            0, "sic_server_hvsicdemux_migration: Failed create Unix Scoket Domain name (len %d)", name_len);
        return -1;
    }
    DEMUX_ERRNO_DEBUG(0, "sic_server_hvsicdemux_migration: passing connection to %s", name);
    // total_len is what add_tuple keeps equal to the serialised length: one tuple of 10 bytes
    // gives 4 + 8 + 10 = 22 bytes sent.
    return send_with_fd(name, fd, bytes, data->total_len);
}

int sic_server_hvsicdemux_delegate_connection(FwConn *conn, const SicServer *server, SicHvsicdemuxMsg *data,
                                              const char *wanted)
{
    static const char fn[] = "sic_server_hvsicdemux_delegate_connection";
    if (!conn || !wanted) {
        DEMUX_ERRNO_DEBUG(0, "%s: Param Error[conn=%p, wanted=%p]", fn, static_cast<void *>(conn),
                          static_cast<const void *>(wanted));
        return -1;
    }
    char local_name[256];
    const char *name = wanted;
    // An empty wanted name stands for the own virtual system's local SIC name, which is written
    // into local_name and sent to instead.
    if (wanted[0] == '\0') {
        DEMUX_ERRNO_DEBUG(0, "%s: server sic name is empty", fn);
        if (hvsicdemux_append_local_sic_vrid(local_name) < 0) {
            DEMUX_ERRNO_DEBUG(0, "%s: failed to handle empty sic name", fn);
            return -1;
        }
        name = local_name;
    }
    DEMUX_ERRNO_DEBUG(0, "%s: passing connection, actuall_sic_name=%s", fn, name);
    // Only the descriptor number is passed on; this process's copy stays open until the caller
    // ends the connection.
    if (sic_server_hvsicdemux_migration(conn->fd, server, data, name) < 0) {
        DEMUX_ERRNO_DEBUG(0, "%s: sic_server_hvsicdemux_migration failed ,sic name [%s]", fn, name);
        return -1;
    }
    DEMUX_ERRNO_DEBUG(0, "%s: succeed to delegate connection", fn);
    return 0;
}
