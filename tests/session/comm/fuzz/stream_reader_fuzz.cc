// Feeds a byte stream to the reader of an accepted connection over a socket
// pair, in pieces with loop turns between them, then ends it. Whatever the
// stream holds - headers, bodies, session management, pings, remote calls,
// fragments - every datagram that reaches the entity type's demultiplexer
// must be consistent, and once the entity is destroyed nothing of it may be
// left on the loop.
//
// The input is a list of chunks, so that full fragments fit in small
// inputs: a control byte c below 0x80 copies the next c bytes into the
// stream; c from 0x80 on repeats the byte that follows a 24-bit big-endian
// count (at most 65536) that many times. The stream stops at 1 MiB. The
// first input byte gives the size of the pieces written at a time.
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
#include "session/comm/nexal_comm.h"
#include "session/comm/nexal_comm_record.h"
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

// The datagram a session is handed must be whole and its own.
static int check_datagram(_NexalSession *session, _NexalDatagram *dg)
{
    void *key = reinterpret_cast<void *>(static_cast<uintptr_t>(session->id));
    if (!session->comm || hash_lookup(session->comm->sessions, key) != session)
        fail("a datagram reached a session its connection does not hold");
    if (dg_get_session_id(dg) != session->id)
        fail("a datagram reached another session");
    if (dg->length < 0 || static_cast<uint32_t>(dg->length) > NEXAL_MAX_REASSEMBLED ||
        dg_get_total_length(dg) != static_cast<uint32_t>(dg->length) + DG_HEADER_LEN)
        fail("a datagram's length does not hold");
    char *data = nullptr;
    int length = 0;
    dg_get_data(dg, &data, &length);
    // A body that starts with 'E' asks for the end of its session.
    return length > 0 && data[0] == 'E' ? 1 : 0;
}

static std::string expand(const uint8_t *data, size_t size)
{
    std::string stream;
    size_t at = 0;
    while (at < size && stream.size() < (1u << 20)) {
        uint8_t c = data[at++];
        if (c < 0x80) {
            size_t n = std::min<size_t>(c, size - at);
            stream.append(reinterpret_cast<const char *>(data + at), n);
            at += n;
        } else if (at + 4 <= size) {
            uint32_t count = (uint32_t(data[at]) << 16 | uint32_t(data[at + 1]) << 8 | data[at + 2]) % 65537;
            stream.append(count, static_cast<char>(data[at + 3]));
            at += 4;
        } else {
            break;
        }
    }
    return stream;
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

// One turn that never waits.
static void turn(fwd_env *loop)
{
    T_event_sched_e(loop, 0, poll_only, loop);
    T_event_mainloop_iter(loop);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static _NexalEntityType type;
    static const int32_t no_tags[] = {-1};
    nexal_init_entity_type(&type, 4, "fuzz", check_datagram, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, no_tags);
    _NexalEnv *env = environment();
    if (!env)
        fail("no environment");
    fwd_env *loop = env->t_env;
    size_t piece = data[0] ? data[0] * 64u : SIZE_MAX;
    std::string stream = expand(data + 1, size - 1);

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

    char sink[65536];
    for (size_t at = 0; at < stream.size();) {
        ssize_t n = send(fds[1], stream.data() + at, std::min(piece, stream.size() - at),
                         MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            at += static_cast<size_t>(n);
        else if (n < 0 && errno != EAGAIN)
            break;
        while (recv(fds[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        turn(loop);
    }
    shutdown(fds[1], SHUT_WR);
    for (int i = 0; i < 8; i++) {
        while (recv(fds[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        turn(loop);
    }
    nexal_destroy_entity(entity);
    for (int i = 0; i < 4; i++)
        turn(loop);
    close(fds[1]);
    if (count_scheduled(loop) != 0)
        fail("calls of a destroyed entity are left on the loop");
    return 0;
}
