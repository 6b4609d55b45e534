// Hands a sequence of datagrams of any type and session id to
// nexal_demultiplex_datagram on an accepted connection, with a loop turn
// after each. Every datagram that reaches the entity type's demultiplexer
// must be consistent, and once the entity is destroyed nothing of it may be
// left on the loop.
//
// Each datagram of the input is:
//   type:    a byte k; k < 24 is the type k, k < 48 a remote call 0x100 + the
//            next byte, k < 96 an entity type 0x400 or 0x500 + the next
//            byte, else the next two bytes as they are;
//   session: a byte j; j < 8 is the id j, else the next four bytes;
//   version: a byte v; 0 is 1.1, else the nibbles of v;
//   body:    a length byte n below 255 and n bytes, or 255 and a fragment
//            in short: whole type (2 bytes), id, index, count (a byte each),
//            total (3 bytes), piece length (3 bytes, at most 65536) and the
//            byte the piece is filled with.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/container/hash.h"
#include "base/debug/debug.h"
#include "runtime/conn/fwasync.h"
#include "runtime/loop/events.h"
#include "session/codec/dg.h"
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/entity/nexal_entity.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/session/nexal_session_record.h"
#include "support/fuzz_quiet.h"
#include "support/process_scratch.h"

static void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

static void nothing(void *) {}

// Scheduled at the start of a turn, it leaves a call due at once for the
// wait, so that a turn only polls.
static void poll_only(void *loop)
{
    T_event_sched_e(static_cast<fwd_env *>(loop), 0, nothing, nullptr);
}

static _NexalEnv *environment()
{
    static _NexalEnv *env = [] {
        fw_seterrorfunc(quiet, nullptr);
        fw_set_dbgerrorfunc(quiet, nullptr);
        setenv("NEXALDIR", process_scratch_dir().c_str(), 1);
        return nexal_init(0);
    }();
    return env;
}

static int check_datagram(_NexalSession *session, _NexalDatagram *dg)
{
    void *key = reinterpret_cast<void *>(static_cast<uintptr_t>(session->id));
    if (!session->comm || hash_lookup(session->comm->sessions, key) != session)
        fail("a datagram reached a session its connection does not hold");
    if (dg_get_session_id(dg) != session->id)
        fail("a datagram reached another session");
    int type = dg_get_datagram_type(dg);
    if (type < 0x400 || type > 0x5FF)
        fail("a datagram outside the entity type's range reached it");
    if (dg->length < 0 || dg_get_total_length(dg) != static_cast<uint32_t>(dg->length) + DG_HEADER_LEN)
        fail("a datagram's length does not hold");
    // The low bits of the type choose the result.
    static const int results[] = {0, 0, 0, 1, -1, -2, 7, 0};
    return results[type & 7];
}

// Reads the input front to back; bytes past its end read as 0.
struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint32_t byte() { return at < size ? data[at++] : 0; }
    uint32_t be(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; i++)
            v = v << 8 | byte();
        return v;
    }
};

static std::string be(uint32_t v, int n)
{
    std::string s;
    for (int i = n - 1; i >= 0; i--)
        s += static_cast<char>(v >> (8 * i));
    return s;
}

static std::string next_body(Reader &in)
{
    uint32_t n = in.byte();
    if (n < 255) {
        std::string body;
        for (uint32_t i = 0; i < n && in.more(); i++)
            body += static_cast<char>(in.byte());
        return body;
    }
    uint32_t whole = in.be(2), id = in.byte(), index = in.byte(), count = in.byte();
    uint32_t total = in.be(3), piece = in.be(3) % 65537;
    char fill = static_cast<char>(in.byte());
    return be(whole, 2) + be(id, 4) + be(index, 4) + be(count, 4) + be(total, 4) + be(piece, 4) +
           std::string(piece, fill);
}

static int count_scheduled(fwd_env *loop)
{
    static int count;
    count = 0;
    T_iter_sched_events(loop, [](T_sched_event *e, double) {
        auto fn = reinterpret_cast<T_sched_func>(e->function);
        if (fn != nothing && fn != poll_only)
            count++;
    });
    return count;
}

static void turn(fwd_env *loop, int peer)
{
    char sink[65536];
    while (recv(peer, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    T_event_sched_e(loop, 0, poll_only, loop);
    T_event_mainloop_iter(loop);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static _NexalEntityType type;
    static const int32_t no_tags[] = {-1};
    nexal_init_entity_type(&type, 4, "fuzz", check_datagram, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, no_tags);
    _NexalEnv *env = environment();
    if (!env)
        fail("no environment");
    fwd_env *loop = env->t_env;
    _NexalEntity *entity = nexal_init_entity(env, &type, 0);
    entity->flags |= NEXAL_ENTITY_SERVER_RUNNING;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        fail("no socket pair");
    SkSetNonBlock(fds[0]);
    FwConn *conn = fwasync_new_conn_e(loop, fds[0]);
    _NexalComm *comm = conn ? nexal_get_comm(entity, nullptr, NEXAL_COMM_TCP, 1, conn, 0) : nullptr;
    if (!comm)
        fail("no connection");
    nexal_comm_connected(comm);

    Reader in{data, size};
    // The connection may end along the way (a bad fragment ends it).
    while (in.more() && hash_nelements(entity->comms) > 0) {
        uint32_t k = in.byte();
        int dgtype = k < 24   ? k
                     : k < 48 ? 0x100 + in.byte()
                     : k < 96 ? (0x400 | (k & 1) << 8) + in.byte()
                              : in.be(2);
        uint32_t j = in.byte();
        uint32_t session_id = j < 8 ? j : in.be(4);
        uint32_t v = in.byte();
        std::string body = next_body(in);
        _NexalDatagram dg;
        dg_create(&dg, nullptr, dgtype, body.data(), static_cast<int>(body.size()));
        dg_set_session_id(&dg, session_id);
        if (v != 0) {
            dg.header[4] = static_cast<unsigned char>(v >> 4);
            dg.header[5] = static_cast<unsigned char>(v & 0xF);
        }
        nexal_demultiplex_datagram(comm, &dg);
        turn(loop, fds[1]);
    }
    nexal_destroy_entity(entity);
    for (int i = 0; i < 4; i++)
        turn(loop, fds[1]);
    close(fds[1]);
    if (count_scheduled(loop) != 0)
        fail("calls of a destroyed entity are left on the loop");
    return 0;
}
