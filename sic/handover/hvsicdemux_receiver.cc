// The receiving side of a hand-over: the descriptor and record off the
// socket, and the record replayed into a fresh server handshake, which then
// goes on over the connection.
#include <cstdlib>

#include "base/debug/debug_gate.h"
#include "runtime/net/sockets.h"
#include "sic/handover/internal/hvsicdemux_receiver.h"
#include "sic/server/internal/sic_server_internal.h"

#define DEMUX_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// On success the caller gets the TCP descriptor and the record, which it must free with
// sic_hvsicdemux_uds_free. On failure neither output is set, and a descriptor already received is
// closed here.
int hvsicdemux__receive_record(int sock, int *fd, SicHvsicdemuxMsg **msg)
{
    unsigned char buf[SIC_HVSICDEMUX_MSG_MAX];
    int len = 0;
    const int tcp = hvsicdemux_receive_fd(sock, buf, sizeof buf, &len);
    if (tcp < 0) {
        DEMUX_DEBUG("sic_server_hvsicdemux_uds_handler: Failed to get TCP socket fd");
        return -1;
    }
    SicHvsicdemuxMsg *record = sic_hvsicdemux_uds_msg_data_init();
    if (!record) {
        DEMUX_DEBUG("sic_server_hvsicdemux_uds_handler: allocating memory error");
        SkClose(tcp);
        return -1;
    }
    // Only the len bytes actually received are parsed.
    if (sic_hvsicdemux_uds_serial(SIC_HVSICDEMUX_DESERIALIZE, buf, len, record) < 0) {
        DEMUX_DEBUG("sic_server_hvsicdemux_uds_handler: deserialize failed");
        sic_hvsicdemux_uds_free(&record);
        SkClose(tcp);
        return -1;
    }
    *fd = tcp;
    *msg = record;
    return 0;
}

// The loop takes a positive result of get_next_tuple as more tuples to come, 0 as the last and a
// negative one as none. Each tuple's state must equal the connection's current state. The
// handler's result for the last tuple is returned, or -1 when there was no tuple.
int hvsicdemux__replay(FwConn *conn, SicHvsicdemuxMsg *msg, FwConnHandler handler)
{
    SicHvsicdemuxTuple *tuple = nullptr;
    int more = sic_hvsicdemux_get_next_tuple(msg, &tuple);
    int rc = -1;
    while (more >= 0) {
        if (tuple->state != conn->value) {
            DEMUX_DEBUG("sic_server_hvsicdemux_uds_handler: state mahcine mismatch");
            return -1;
        }
        // A local name with a context number is cut back: "local_sic_name7" with dlen 16 becomes
        // "local_sic_name" with dlen 15.
        if (tuple->state == SICS_WANTED_NAME && tuple->dlen > 0 &&
            hvsicdemux_truncate_local_sic_name(reinterpret_cast<char *>(tuple->data), &tuple->dlen) < 0) {
            DEMUX_DEBUG("sic_server_hvsicdemux_uds_handler: failed to handle local sic name");
            return -1;
        }
        rc = handler(conn, tuple->data, tuple->dlen);
        // A 0 before the last tuple means the handshake stopped early, which fails the replay; a 0
        // on the last tuple is passed out.
        if (rc < 0 || (rc == 0 && more > 0)) {
            DEMUX_DEBUG("sic_server_hvsicdemux_uds_handler: sic server handler failed");
            return -1;
        }
        if (more == 0)
            break;
        more = sic_hvsicdemux_get_next_tuple(msg, &tuple);
    }
    return rc;
}

// After the replay the handshake reads from the connection itself, starting
// with whatever input the last replayed state asked for.
static int continue_on_socket(FwConn *conn)
{
    auto *record = static_cast<SicServerConn *>(conn->opaque);
    record->replaying = 0;
    const uint32_t want = record->replay_want;
    record->replay_want = 0;
    // A nonzero want asks the connection for that many bytes before events are set on it.
    if (want > 0 && fwasync_conn_get(conn, want) < 0)
        return -1;
    fwasync_set_events(conn);
    return 0;
}

int sic_server_hvsicdemux_uds_handler(int sock, void *opaque)
{
    auto *server = static_cast<SicServer *>(opaque);
    int fd = -1;
    SicHvsicdemuxMsg *msg = nullptr;
    // The socket handler returns 0 in every case; a failure only drops this one hand-over.
    if (hvsicdemux__receive_record(sock, &fd, &msg) < 0) {
        DEMUX_DEBUG("sic_server_hvsicdemux_uds_handler: handle_error");
        return 0;
    }
    FwConn *conn = sic_new_conn(fd, server);
    if (!conn) {
        DEMUX_DEBUG("sic_server_hvsicdemux_uds_handler: failed to init new conn");
        DEMUX_DEBUG("sic_server_hvsicdemux_uds_handler: handle_error");
        sic_hvsicdemux_uds_free(&msg);
        return 0;
    }
    const int rc = hvsicdemux__replay(conn, msg, sic_server_handler);
    // The record is no longer needed once the replay is done, whatever its result.
    sic_hvsicdemux_uds_free(&msg);
    // The connection ends when the replay failed or gave 0, when the handshake marked it closing,
    // or when reading could not resume; in the first two cases continue_on_socket is never called.
    if (rc <= 0 || conn->closing || continue_on_socket(conn) < 0) {
        DEMUX_DEBUG("sic_server_hvsicdemux_uds_handler: handle_error");
        fwasync_end_conn(conn);
    }
    return 0;
}
