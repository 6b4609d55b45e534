// Records from the library's LEA server to its client over loopback TCP,
// both ends on one event loop in one process: the server's pump asks the
// application for records in bursts and sends each with learecord_send;
// the client decodes each into a lea_record_type for a record handler that
// only counts. A record holds 20 fields of the daemon's usual types.
//
// LEA_SERVER_RECORDS sets the record count (default 200,000). The counter
// reports records per second, end to end (the connect included), and from
// the first record to the last (the connection's steady rate). Argument 0
// connects to the server's clear port, 1 to its authenticated port with the
// method "none".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "lea/client/lea_client.h"
#include "lea/record/nexal_record.h"
#include "lea/server/lea_server.h"
#include "runtime/loop/events.h"
#include "session/comm/nexal_comm.h"
#include "session/entity/lea_entity_types.h"
#include "session/entity/nexal_entity.h"
#include "session/env/nexal_env.h"
#include "session/session/nexal_session.h"
#include "tests/support/loopback_port.h"
#include "tests/support/temp_dir.h"

namespace {

long record_count()
{
    const char *v = getenv("LEA_SERVER_RECORDS");
    long n = v ? strtol(v, nullptr, 10) : 0;
    return n > 0 ? n : 200000;
}

// A record of 20 fields: integers, addresses, ports, a protocol byte and
// texts, as generic values.
nexalrecord *sample_record()
{
    nexalrecord *record = nexalrecord_create();
    nexal_value_ex *value = nexal_value_ex_create();
    for (int attr = 0; attr < 20; ++attr) {
        switch (attr % 5) {
        case 0:
            nexal_value_ex_set(value, 1, 1704164645 + attr, 0);
            break;
        case 1:
            nexal_value_ex_set(value, 2, static_cast<intptr_t>(htonl(0x0A000001 + attr)), 0);
            break;
        case 2:
            nexal_value_ex_set(value, 12, htons(static_cast<uint16_t>(1000 + attr)), 0);
            break;
        case 3:
            nexal_value_ex_set(value, 11, 6, 0);
            break;
        default:
            nexal_value_ex_set(value, 17, reinterpret_cast<intptr_t>("Example Gateway 7"), 0);
            break;
        }
        nexalrecord_add_value(record, -1, attr, value);
    }
    nexal_value_ex_destroy(value);
    return record;
}

struct Run {
    nexalrecord *record = nullptr;
    long total = 0;
    long sent = 0;
    long received = 0;
    int opaque = 0;
    std::chrono::steady_clock::time_point first; // when the first record arrived
};
Run g_run;

int on_request(_NexalSession *session, int, int, const char *, int, int, int)
{
    // The opaque lets the drained connection drive the pump.
    *_nexal_get_session_opaque_ptr(session) = &g_run.opaque;
    return 0;
}

int on_send(_NexalSession *session)
{
    if (g_run.sent == g_run.total)
        return -1;
    if (learecord_send(g_run.record, session, static_cast<int>(g_run.sent)) != 0)
        return -1;
    ++g_run.sent;
    return LEA_SERVER_RECORD_SENT;
}

int on_record(_NexalSession *, lea_record_type *, int32_t *)
{
    if (++g_run.received == 1)
        g_run.first = std::chrono::steady_clock::now();
    return 0;
}

void tick(void *) {}

void BM_ServerToClientRecords(benchmark::State &state)
{
    const TempDir dir;
    setenv("NEXALDIR", dir.path().c_str(), 1);
    _NexalEnv *env = nexal_init(0);
    const bool authenticated = state.range(0) == 1;
    const int port = static_cast<int>(htons(free_loopback_port()));
    // The clear port alone, or the authenticated port alone with "none".
    const int port_tag = authenticated ? NEXAL_SERVER_AUTH_PORT : NEXAL_SERVER_PORT;
    const int auth_type = 5;
    _NexalEntity *server = nexal_init_entity(
        env, LEA_SERVER, NEXAL_SERVER_IP, htonl(INADDR_LOOPBACK), port_tag, port, NEXAL_SERVER_AUTH_TYPE,
        auth_type, LEA_SERVER_REQUEST_HANDLER, on_request, LEA_SERVER_SEND_RECORD_HANDLER, on_send, 0);
    _NexalEntity *peer = nexal_init_entity(env, LEA_SERVER, NEXAL_SERVER_IP, htonl(INADDR_LOOPBACK), port_tag,
                                           port, NEXAL_SERVER_AUTH_TYPE, auth_type, 0);
    _NexalEntity *client = nexal_init_entity(env, LEA_CLIENT, LEA_RECORD_HANDLER, on_record, 0);
    nexal_start_server(server);
    g_run = Run{};
    g_run.record = sample_record();
    g_run.total = record_count();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        lea_new_session(client, peer, 1, 0, "fw.log", LEA_AT_START);
        // A periodic tick bounds every wait of the loop (a one-shot one may
        // run before the wait and leave it unbounded).
        T_event_periodic_sched_e(nexal_env_get_t_env(env), 1, tick, nullptr);
        while (g_run.received < g_run.total)
            T_event_mainloop_iter(nexal_env_get_t_env(env));
        T_event_desched_e(nexal_env_get_t_env(env), tick, nullptr);
        std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(seconds.count());
        state.counters["records_per_s"] = double(g_run.total) / seconds.count();
        std::chrono::duration<double> steady = std::chrono::steady_clock::now() - g_run.first;
        state.counters["steady_records_per_s"] = double(g_run.total - 1) / steady.count();
    }
    nexal_destroy_entity(client);
    nexal_destroy_entity(peer);
    nexal_destroy_entity(server);
    for (int i = 0; i < 3; ++i) {
        T_event_sched_e(nexal_env_get_t_env(env), 0, tick, nullptr);
        T_event_mainloop_iter(nexal_env_get_t_env(env));
    }
    nexal_env_destroy(env);
    nexalrecord_destroy(g_run.record);
}

} // namespace

BENCHMARK(BM_ServerToClientRecords)
    ->ArgName("authenticated")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
