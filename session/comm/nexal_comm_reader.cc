// The read handler of a connection's FwConn. The FwConn reads as much as one
// read gives, up to the read window, and keeps what it holds between calls;
// the reader frames every complete datagram in the held bytes where it lies,
// hands each to the demultiplexer, and drops what it delivered, so that the
// start of the next datagram stays held for the next read. A body is handed
// on where the FwConn holds it and stays valid only while the demultiplexer
// runs.
//
// Whatever a handler leaves to the loop keeps its place: after a datagram
// the reader stops when reading was suspended, when the connection went or
// changed hands, or when a scheduled call (a session end, say) is due; held
// datagrams are then delivered by a dispatch scheduled behind that call,
// and the connection's writes wait for it (nexal_comm_hold.cc). Asked to
// hand on everything held (nexal__comm_hand_on_held), the reader stops only
// when the connection went or changed hands.
#include <ctime>

#include "base/container/heap.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "runtime/loop/events.h"
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "session/session/nexal_session.h"

// The most one datagram takes: any datagram fits a read window this large.
static constexpr uint32_t read_window_max = DG_HEADER_LEN + NEXAL_MAX_BODY;

uint32_t nexal__comm_read_window(const FwConn *conn)
{
    // A limit below one header still asks for a header, which the FwConn
    // refuses, as it refused that header before.
    uint32_t window = conn->maxbuf < read_window_max ? conn->maxbuf : read_window_max;
    return window < DG_HEADER_LEN ? DG_HEADER_LEN : window;
}

void nexal__comm_release_reader(FwConn *conn)
{
    fwasync_conn_unset_mode(conn, FWASYNC_PARTIAL | FWASYNC_KEEP);
    fwasync_conn_reset_read(conn);
}

// The stream cannot be framed any more: the FwConn closes the connection.
static int framing_error()
{
    nexal_set_errno(NEXAL_ERR_BAD_DATAGRAM);
    return -1;
}

// True when a call of the loop is due now; the reader then hands back so
// that the call runs before the next datagram.
static bool call_due(fwd_env *loop)
{
    if (!loop)
        loop = g_env;
    const double *due = loop ? heap_top_prior(loop->sched) : nullptr;
    if (!due)
        return false;
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return *due <= static_cast<double>(ts.tv_sec) * 1000 + static_cast<double>(ts.tv_nsec) / 1000000;
}

enum class Framed { DATAGRAM, WAIT, FAILED, ENDED };

// Frames the datagram at the front of the held bytes: DATAGRAM with the
// receive datagram set and *took its bytes, WAIT when more bytes are needed
// (*took may then be a header taken out, see below), FAILED when the stream
// cannot be framed, ENDED when the FwConn refused a request and is ending.
static Framed frame(FwConn *conn, NexalTcpConn *tcp, char *at, uint32_t have, uint32_t *took)
{
    _NexalDatagram *dg = &tcp->dg;
    *took = 0;
    uint32_t head = 0;
    if (!tcp->in_body) {
        if (have < DG_HEADER_LEN)
            return Framed::WAIT;
        dg_set_header(dg, at, DG_HEADER_LEN);
        head = DG_HEADER_LEN;
    }
    // Unsigned: a total below 12 wraps to a huge body and is refused too.
    uint32_t body = dg_get_total_length(dg) - DG_HEADER_LEN;
    if (body > static_cast<uint32_t>(NEXAL_MAX_BODY)) {
        TD_DEBUG_LINE(0, "Bad datagram header. killing connection l=%d", static_cast<int>(body));
        return Framed::FAILED;
    }
    if (have - head < body) {
        if (tcp->in_body || head + body <= nexal__comm_read_window(conn))
            return Framed::WAIT;
        // The datagram is longer than a buffer under a small limit holds:
        // its header is taken out and its body read on its own, as long as
        // the body alone fits the limit.
        tcp->in_body = 1;
        *took = DG_HEADER_LEN;
        return fwasync_conn_get(conn, body) == 0 ? Framed::WAIT : Framed::ENDED;
    }
    if (dg_set_received_body(dg, body > 0 ? at + head : nullptr, static_cast<int>(body)) != 0) {
        TD_DEBUG_LINE(0, "Bad datagram length");
        return Framed::FAILED;
    }
    if (tcp->in_body) {
        tcp->in_body = 0;
        if (fwasync_conn_get(conn, nexal__comm_read_window(conn)) != 0)
            return Framed::ENDED;
    }
    *took = head + body;
    return Framed::DATAGRAM;
}

int nexal_fwasync_conn_handler(FwConn *conn, void *data, int len)
{
    auto *comm = static_cast<_NexalComm *>(conn->opaque);
    if (!comm)
        return 0;
    if (!data) {
        nexal__comm_drained(comm);
        return 1;
    }
    NexalTcpConn *tcp = comm->tcp;
    const bool to_the_end = tcp->hand_on_all != 0;
    tcp->hand_on_all = 0;
    fwd_env *loop = comm->entity->env->t_env;
    char *held = static_cast<char *>(data);
    const uint32_t have = len > 0 ? static_cast<uint32_t>(len) : 0;
    // Even a header's first byte tells that the peer answers.
    if (have > 0 && comm->heard == 0)
        comm->heard = NEXAL_HEARD_BYTES;
    nexal__comm_dispatch_came(comm);
    uint32_t used = 0;
    bool handed_back = false;
    for (bool first = true;; first = false) {
        // The first datagram always goes, so that a call that keeps itself
        // due cannot hold reading up for good; with nothing left held there
        // is nothing to hold back.
        if (!first && !to_the_end && used < have && call_due(loop)) {
            // Held bytes are not announced by the socket again: a dispatch
            // behind the due call delivers them without a read. What this
            // turn sends waits for that dispatch, to leave in one write.
            fwasync_conn_suspend_read(conn);
            fwasync_conn_resume_read(conn);
            nexal__comm_hold_writes(comm);
            handed_back = true;
            break;
        }
        uint32_t took = 0;
        Framed step = frame(conn, tcp, held + used, have - used, &took);
        used += took;
        if (step == Framed::FAILED)
            return framing_error();
        if (step == Framed::ENDED)
            return -1;
        if (step == Framed::WAIT)
            break;
        comm->heard = NEXAL_HEARD_DATAGRAM;
        nexal_demultiplex_datagram(comm, &tcp->dg);
        // The connection may be gone, ending or handed back to the secure
        // channel: what it held is no longer the reader's.
        if (conn->opaque != comm || conn->handler != nexal_fwasync_conn_handler || conn->closing)
            return 1;
        if (!to_the_end && (conn->read_state == FWASYNC_SIDE_SUSPENDED || conn->paused))
            break;
    }
    if (used > 0)
        fwasync_conn_reset_read_bytes(conn, used);
    // What the turn sent around the due call leaves now, in one write.
    if (!handed_back)
        nexal__comm_release_writes(comm);
    return 1;
}

int nexal__comm_hand_on_held(_NexalComm *comm)
{
    FwConn *conn = comm->tcp ? comm->tcp->conn : nullptr;
    if (!conn || conn->handler != nexal_fwasync_conn_handler || conn->opaque != comm)
        return -1;
    if (conn->in_len == 0)
        return 0;
    comm->tcp->hand_on_all = 1;
    const int rc = fwasync_conn_deliver_held(conn);
    // A reader that was not called leaves the flag set; it must not reach a
    // later dispatch. A connection destroyed meanwhile has left the FwConn.
    if (conn->opaque == comm)
        comm->tcp->hand_on_all = 0;
    return rc;
}
