// Putting a fragmented datagram together again. Nothing a peer says is
// trusted: the announced sizes must agree with each other and stay below a
// hard limit before anything is allocated, every fragment must continue the
// same datagram in order with exactly the bytes its place calls for, and
// the datagram is delivered only when every byte has arrived. Anything else
// ends the connection.
#include <cstdlib>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/comm/nexal_buf.h"
#include "session/env/nexal_errno.h"
#include "session/session/nexal_session.h"

namespace {

struct Fragment {
    uint16_t type; // of the whole datagram
    uint32_t id;
    int32_t index;
    int32_t count;
    uint32_t total;
    uint32_t session_id;
    char *bytes;
    int32_t length;
};

} // namespace

void nexal__comm_clear_reassembly(_NexalComm *comm)
{
    free(comm->rec.buf);
    nexal_buf_destroy(comm->rec.nbuf);
    comm->rec = NexalReassembly{};
}

static void fail(_NexalComm *comm, const char *line)
{
    TD_DEBUG_LINE(0, "nexal_got_dg_fragment: comm %p %s - destroying comm", static_cast<void *>(comm), line);
    nexal__comm_clear_reassembly(comm);
    nexal__schedule_destroy_comm(comm, 0);
}

static bool read_fragment(_NexalDatagram *dg, Fragment *f)
{
    int16_t type;
    int32_t id, total;
    if (dg_scanf(dg, "hdddd", &type, &id, &f->index, &f->count, &total) != 0)
        return false;
    if (dg_scanf(dg, "+b", &f->bytes, &f->length) != 0 || !f->bytes)
        return false;
    f->type = static_cast<uint16_t>(type);
    f->id = static_cast<uint32_t>(id);
    f->total = static_cast<uint32_t>(total);
    f->session_id = dg_get_session_id(dg);
    return true;
}

// The sizes of a first fragment: at least two pieces, more than one body's
// worth, within the limit, and exactly as many pieces as the total needs.
static bool sizes_agree(const Fragment &f)
{
    if (f.count < 2 || f.total <= static_cast<uint32_t>(NEXAL_MAX_BODY) || f.total > NEXAL_MAX_REASSEMBLED)
        return false;
    uint64_t full = static_cast<uint64_t>(f.count - 1) * NEXAL_FRAGMENT_SIZE;
    return f.total > full && f.total <= full + NEXAL_FRAGMENT_SIZE;
}

static bool continues(const NexalReassembly &rec, const Fragment &f)
{
    return f.id == rec.id && f.index == rec.index + 1 && f.type == rec.type && f.count == rec.count &&
           f.total == rec.total && f.session_id == rec.session_id;
}

// Every piece but the last is full; the last holds exactly the rest.
static int32_t piece_length(const NexalReassembly &rec, int32_t index)
{
    if (index < rec.count - 1)
        return NEXAL_FRAGMENT_SIZE;
    return static_cast<int32_t>(rec.total - static_cast<uint32_t>(rec.count - 1) * NEXAL_FRAGMENT_SIZE);
}

static bool start(_NexalComm *comm, const Fragment &f)
{
    if (f.index != 0) {
        fail(comm, "first DG fragment with bad index");
        return false;
    }
    if (!sizes_agree(f) || f.type == DGTYPE_FRAGMENT) {
        fail(comm, "got bad DG fragment");
        return false;
    }
    NexalReassembly &rec = comm->rec;
    rec.buf = static_cast<char *>(malloc(f.total));
    if (!rec.buf) {
        nexal_set_errno(NEXAL_ERR_MALLOC);
        fail(comm, "could not malloc rec buf");
        return false;
    }
    rec.nbuf = nexal_buf_create(rec.buf, f.total);
    if (!rec.nbuf) {
        nexal_set_errno(NEXAL_ERR_MALLOC);
        fail(comm, "could not create NexalBuf");
        return false;
    }
    rec.type = f.type;
    rec.id = f.id;
    rec.index = -1;
    rec.count = f.count;
    rec.total = f.total;
    rec.session_id = f.session_id;
    return true;
}

// Hands the whole datagram on. The state leaves the connection first, so a
// handler that ends the session or the connection finds nothing to free.
static void deliver(_NexalComm *comm)
{
    NexalReassembly rec = comm->rec;
    nexal_buf_destroy(rec.nbuf);
    comm->rec = NexalReassembly{};
    _NexalDatagram whole;
    if (dg_create(&whole, nullptr, rec.type, rec.buf, static_cast<int>(rec.total)) == 0) {
        dg_set_session_id(&whole, rec.session_id);
        nexal_demultiplex_datagram(comm, &whole);
    }
    free(rec.buf);
}

void nexal_got_dg_fragment(_NexalComm *comm, _NexalDatagram *dg)
{
    Fragment f;
    if (!read_fragment(dg, &f)) {
        fail(comm, "got bad DG fragment");
        return;
    }
    if (!comm->rec.buf) {
        if (!start(comm, f))
            return;
    } else if (!continues(comm->rec, f)) {
        fail(comm, "got bad DG fragment");
        return;
    }
    if (f.length != piece_length(comm->rec, f.index)) {
        fail(comm, "got bad DG fragment");
        return;
    }
    TD_DEBUG_LINE(0, "COMM %p got frag %d/%d of DG_TYPE %x", static_cast<void *>(comm), f.index + 1, f.count,
                  f.type);
    comm->rec.index = f.index;
    nexal_buf_set_next_fragment(comm->rec.nbuf, f.bytes, static_cast<uint32_t>(f.length));
    if (f.index == comm->rec.count - 1)
        deliver(comm);
}
