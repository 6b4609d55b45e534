// The cost of one record in the LEA client: a record datagram of 20 fields
// goes through the client's demultiplexer to a record handler, which either
// does nothing or names every field and turns its value into text, as the
// daemon's record handler does. The session, connection and entity records
// are made by hand, so that only the client's own work is measured.
//
// The counters report records per second and the allocations made per
// record.
#include <arpa/inet.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

#include "bench/support/counting_malloc.h"
#include "lea/client/lea_client.h"
#include "lea/client/lea_dict.h"
#include "session/codec/dg.h"
#include "session/comm/nexal_comm_record.h"
#include "session/entity/lea_entity_types.h"
#include "session/entity/nexal_entity_record.h"
#include "session/session/nexal_session_record.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocs{0};

} // namespace

void bench_note_alloc()
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocs.fetch_add(1, std::memory_order_relaxed);
}

namespace {

size_t g_text_bytes = 0;

int ignore_record(_NexalSession *, lea_record_type *, int32_t *)
{
    return 0;
}

int resolve_record(_NexalSession *session, lea_record_type *record, int32_t *)
{
    for (int i = 0; i < record->count; ++i) {
        const char *name = lea_attr_name(session, record->fields[i].attr_id);
        const char *text = lea_resolve_field(session, record->fields[i]);
        g_text_bytes += (name ? 1 : 0) + (text ? 1 : 0);
    }
    return 0;
}

class Client {
public:
    explicit Client(lea_record_handler handler)
    {
        entity.type = LEA_CLIENT;
        entity.type_hooks[LEA_RECORD_HANDLER - 0x10401] = reinterpret_cast<NexalTypeHook>(handler);
        comm.entity = &entity;
        session.comm = &comm;
        session.id = 1;
        lea_client_session_creator(&session);
    }
    ~Client() { lea_client_session_deletor(&session); }
    int feed(int type, char *body, int length)
    {
        _NexalDatagram dg;
        dg_create(&dg, nullptr, type, body, length);
        return lea_client_demultiplex_datagram(&session, &dg);
    }

    _NexalEntity entity{};
    _NexalComm comm{};
    _NexalSession session{};
};

// Dictionaries as a server sends them: the attribute names, actions and
// services.
void send_dictionaries(Client &client)
{
    char buffer[4096];
    _NexalDatagram dg;
    const char *names[] = {"time",     "action",         "orig",     "src",    "dst",
                           "proto",    "service",        "s_port",   "rule",   "product",
                           "i/f_name", "i/f_dir",        "len",      "uuid",   "elapsed",
                           "flags",    "has_accounting", "xlatesrc", "reason", "origin_sic_name"};
    dg_init(&dg, nullptr, NEXAL_LEA_DICT, buffer, sizeof buffer);
    dg_printf(&dg, "dddd", 0, 9, 20, 1);
    for (int i = 0; i < 20; ++i)
        dg_printf(&dg, "sd", names[i], i);
    client.feed(NEXAL_LEA_DICT, dg.body, dg.length);
    dg_init(&dg, nullptr, NEXAL_LEA_DICT, buffer, sizeof buffer);
    dg_printf(&dg, "dddd sd sd", 1, 1, 2, 0, "accept", 0, "drop", 1);
    client.feed(NEXAL_LEA_DICT, dg.body, dg.length);
    dg_init(&dg, nullptr, NEXAL_LEA_DICT, buffer, sizeof buffer);
    dg_printf(&dg, "dddd sp sp", 2, 10, 2, 1, "http", htons(80), "https", htons(443));
    client.feed(NEXAL_LEA_DICT, dg.body, dg.length);
}

// A record of 20 fields of the usual types.
int record_body(char *buffer, int capacity)
{
    _NexalDatagram dg;
    int uuid[4] = {0x11, 0x22, 0x33, 0x44};
    dg_init(&dg, nullptr, NEXAL_LEA_RECORD, buffer, capacity);
    dg_printf(&dg, "dd", 20, 1);
    dg_printf(&dg, "ddd d", 0, 13, -1, 1704164645);
    dg_printf(&dg, "ddd d", 1, 1, 1, 0);
    dg_printf(&dg, "ddd a", 2, 8, -1, htonl(0xC0000201));
    dg_printf(&dg, "ddd a", 3, 8, -1, htonl(0x0A000001));
    dg_printf(&dg, "ddd a", 4, 8, -1, htonl(0x0A000002));
    dg_printf(&dg, "ddd c", 5, 7, -1, 6);
    dg_printf(&dg, "ddd p", 6, 10, 2, htons(80));
    dg_printf(&dg, "ddd p", 7, 11, -1, htons(34567));
    dg_printf(&dg, "ddd d", 8, 5, -1, 3);
    dg_printf(&dg, "ddd s", 9, 14, -1, "Gateway & Relay");
    dg_printf(&dg, "ddd s", 10, 14, -1, "eth0");
    dg_printf(&dg, "ddd s", 11, 14, -1, "inbound");
    dg_printf(&dg, "ddd h", 12, 17, -1, 1500);
    dg_printf(&dg, "ddd D", 13, 24, -1, 4, uuid);
    dg_printf(&dg, "ddd d", 14, 16, -1, 90061);
    dg_printf(&dg, "ddd d", 15, 12, -1, 0x1f);
    dg_printf(&dg, "ddd d", 16, 5, -1, 0);
    dg_printf(&dg, "ddd a", 17, 8, -1, htonl(0xC6336401));
    dg_printf(&dg, "ddd s", 18, 14, -1, "policy");
    dg_printf(&dg, "ddd s", 19, 14, -1, "cn=gw,o=example");
    return dg.length;
}

void run(benchmark::State &state, lea_record_handler handler)
{
    Client client(handler);
    send_dictionaries(client);
    char body[2048];
    int length = record_body(body, sizeof body);
    // One record first, so that the reused storage is in place.
    client.feed(NEXAL_LEA_RECORD, body, length);
    g_allocs = 0;
    g_counting = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(client.feed(NEXAL_LEA_RECORD, body, length));
    g_counting = false;
    auto records = static_cast<double>(state.iterations());
    state.counters["records_per_s"] = benchmark::Counter(records, benchmark::Counter::kIsRate);
    state.counters["allocs_per_record"] = static_cast<double>(g_allocs.load()) / records;
}

void BM_RecordToHandler(benchmark::State &state)
{
    run(state, ignore_record);
}

void BM_RecordNamedAndResolved(benchmark::State &state)
{
    run(state, resolve_record);
}

BENCHMARK(BM_RecordToHandler);
BENCHMARK(BM_RecordNamedAndResolved);

} // namespace

BENCHMARK_MAIN();
