// Bodies above 65536 bytes go as fragments: datagrams of type 17 with the
// whole datagram's session id, each carrying the whole type, a datagram id,
// its index, the count, the total length and up to 65036 body bytes.
#include <cstdlib>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/comm/nexal_buf.h"
#include "session/env/nexal_errno.h"
#include "session/session/nexal_session.h"

// Body of a full fragment: h, four d, and the b item's length and bytes.
static const int fragment_body_size = 2 + 4 * 4 + 4 + NEXAL_FRAGMENT_SIZE;

struct Fragmenter {
    int type; // of the whole datagram
    uint32_t id;
    int count;
    int total;
    uint32_t session_id;
    NexalBuf *cursor; // over the whole body
    char *buffer;     // fragment_body_size bytes
};

// The next fragment into frag; its index and length through the out values.
static int next_fragment(Fragmenter *f, _NexalDatagram *frag, int index, uint32_t *taken)
{
    char *piece = nullptr;
    *taken = nexal_buf_get_next_fragment(f->cursor, &piece, NEXAL_FRAGMENT_SIZE);
    if (dg_init(frag, nullptr, DGTYPE_FRAGMENT, f->buffer, fragment_body_size) != 0)
        return -1;
    dg_set_session_id(frag, f->session_id);
    return dg_printf(frag, "hddddb", f->type, static_cast<int>(f->id), index, f->count, f->total, piece,
                     static_cast<int>(*taken));
}

static void debug_fragment(_NexalComm *comm, const char *doing, int index, const Fragmenter &f)
{
    TD_DEBUG_LINE(0, "COMM %p is %s frag %d/%d of DG_TYPE=%x\n", static_cast<void *>(comm), doing, index + 1,
                  f.count, f.type);
}

int nexal__comm_send_fragments(_NexalComm *comm, _NexalDatagram *dg)
{
    Fragmenter f;
    f.id = ++comm->frag_counter;
    if (f.id == 0)
        f.id = comm->frag_counter = 1;
    f.type = dg_get_datagram_type(dg);
    f.total = dg->length;
    f.count = (dg->length + NEXAL_FRAGMENT_SIZE - 1) / NEXAL_FRAGMENT_SIZE;
    f.session_id = dg_get_session_id(dg);
    f.cursor = nexal_buf_create(dg->body, static_cast<uint32_t>(dg->length));
    f.buffer = static_cast<char *>(malloc(fragment_body_size));
    if (!f.cursor || !f.buffer) {
        nexal_buf_destroy(f.cursor);
        free(f.buffer);
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return -1;
    }
    // Fragments never overtake datagrams that already wait in the queue.
    bool sending = (comm->state & NEXAL_COMM_CONNECTED) && dg_stack_is_empty(&comm->queue);
    _NexalDatagram frag;
    uint32_t taken = 0;
    int index = 0;
    int rc = 0;
    for (; sending && index < f.count; index++) {
        if (next_fragment(&f, &frag, index, &taken) != 0) {
            rc = -1;
            break;
        }
        debug_fragment(comm, "sending", index, f);
        if (nexal_internal_send_datagram(comm, &frag) != 0) {
            nexal_buf_unget_fragment(f.cursor, taken);
            break;
        }
    }
    if (rc == 0 && index < f.count) {
        if (comm->congestion == NEXAL_NOT_CONGESTED) {
            comm->congestion = NEXAL_DGS_QUEUED;
            TD_DEBUG_LINE(0, "nexal_comm_send_datagram: COMM %p switched to congested state",
                          static_cast<void *>(comm));
        }
        nexal_set_errno(NEXAL_ERR_NONE);
        for (; index < f.count; index++) {
            if (next_fragment(&f, &frag, index, &taken) != 0 || nexal__comm_push(comm, &frag) != 0) {
                rc = -1;
                break;
            }
            debug_fragment(comm, "queuing", index, f);
        }
    }
    nexal_buf_destroy(f.cursor);
    free(f.buffer);
    return rc;
}
