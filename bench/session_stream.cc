// Datagram throughput of the session layer's read path. A producer thread
// opens one session on a listening entity of the library over loopback TCP
// and streams datagrams of type 0x505 with 300-byte bodies; the library
// frames each one, finds its session and hands it to an entity type's
// demultiplexer that does nothing. The ceiling is a plain blocking read loop
// over the same stream (header, then body). The library runs once in select
// mode and once in epoll mode, each in a child process because the mode is
// process-wide.
//
// SESSION_DATAGRAMS sets the datagram count (default 1,000,000). The
// counters report datagrams per second, the ratio to the ceiling and the
// allocations made per datagram while the middle 90% went through.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/support/counting_malloc.h"
#include "runtime/loop/events.h"
#include "session/comm/nexal_comm.h"
#include "session/entity/nexal_entity.h"
#include "session/entity/nexal_entity_type.h"
#include "session/env/nexal_env.h"
#include "session/session/nexal_session.h"
#include "tests/support/loopback_port.h"
#include "tests/support/temp_dir.h"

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

constexpr int HEADER = 12;
constexpr int BODY = 300;
constexpr int DATAGRAM = HEADER + BODY;
constexpr int BATCH = 256; // datagrams per producer write
constexpr uint32_t SESSION_ID = 1;

long datagram_count()
{
    const char *v = getenv("SESSION_DATAGRAMS");
    long n = v ? strtol(v, nullptr, 10) : 0;
    return n > 0 ? n : 1000000;
}

void put_header(char *at, uint32_t total, uint16_t type, uint32_t session_id)
{
    uint32_t be_total = htonl(total);
    uint16_t be_type = htons(type);
    uint32_t be_session = htonl(session_id);
    memcpy(at, &be_total, 4);
    at[4] = at[5] = 1;
    memcpy(at + 6, &be_type, 2);
    memcpy(at + 8, &be_session, 4);
}

// The create-session datagram, then count datagrams of type 0x505.
void produce(int fd, long count)
{
    char create[HEADER];
    put_header(create, HEADER, DGTYPE_CREATE_SESSION, SESSION_ID);
    if (write(fd, create, HEADER) != HEADER)
        return;
    std::vector<char> batch(size_t(BATCH) * DATAGRAM);
    for (int i = 0; i < BATCH; i++) {
        char *d = batch.data() + size_t(i) * DATAGRAM;
        put_header(d, DATAGRAM, 0x505, SESSION_ID);
        memset(d + HEADER, 'a' + i % 26, BODY);
    }
    for (long sent = 0; sent < count;) {
        long n = std::min<long>(BATCH, count - sent);
        size_t bytes = size_t(n) * DATAGRAM;
        for (size_t off = 0; off < bytes;) {
            ssize_t k = write(fd, batch.data() + off, bytes - off);
            if (k <= 0)
                return;
            off += size_t(k);
        }
        sent += n;
    }
}

int connect_loopback(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

long g_count;
long g_got;

// Counts, and marks the middle of the run for the allocation count.
int demux(_NexalSession *, _NexalDatagram *)
{
    g_got++;
    if (g_got == g_count / 20)
        g_counting = true;
    if (g_got == g_count - g_count / 20)
        g_counting = false;
    return 0;
}

struct Result {
    double seconds;
    long allocs;
    long got;
};

Result run_library(bool epoll_mode, long count)
{
    T_env_enable_epoll(epoll_mode ? 1 : 0);
    const TempDir dir;
    setenv("NEXALDIR", dir.path().c_str(), 1);
    _NexalEnv *env = nexal_init(0);
    static _NexalEntityType type;
    static const int32_t no_tags[] = {-1};
    nexal_init_entity_type(&type, 5, "bench", demux, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           no_tags);
    uint16_t port = free_loopback_port();
    _NexalEntity *server = nexal_init_entity(env, &type, NEXAL_SERVER_IP, htonl(INADDR_LOOPBACK),
                                             NEXAL_SERVER_PORT, static_cast<int>(htons(port)), 0);
    Result r{0, 0, 0};
    int fd = server && nexal_start_server(server) == 0 ? connect_loopback(port) : -1;
    if (fd >= 0) {
        g_count = count;
        g_got = 0;
        g_allocs = 0;
        fwd_env *loop = nexal_env_get_t_env(env);
        auto start = std::chrono::steady_clock::now();
        std::thread producer(produce, fd, count);
        while (g_got < count && T_event_mainloop_iter(loop) > 0) {
        }
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        producer.join();
        r.allocs = g_allocs.load();
        r.got = g_got;
        close(fd);
    }
    nexal_destroy_entity(server);
    nexal_env_destroy(env);
    return r;
}

Result run_blocking(long count)
{
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    bind(lfd, reinterpret_cast<sockaddr *>(&sa), len);
    listen(lfd, 1);
    getsockname(lfd, reinterpret_cast<sockaddr *>(&sa), &len);
    int out = connect_loopback(ntohs(sa.sin_port));
    int in = accept(lfd, nullptr, nullptr);
    close(lfd);
    char buf[DATAGRAM];
    auto read_n = [&](char *p, size_t n) {
        while (n > 0) {
            ssize_t k = read(in, p, n);
            if (k <= 0)
                return false;
            p += k;
            n -= size_t(k);
        }
        return true;
    };
    long got = -1; // the create-session datagram comes first
    auto start = std::chrono::steady_clock::now();
    std::thread producer(produce, out, count);
    while (got < count && read_n(buf, HEADER)) {
        uint32_t be;
        memcpy(&be, buf, 4);
        if (!read_n(buf + HEADER, ntohl(be) - HEADER))
            break;
        got++;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    producer.join();
    close(in);
    close(out);
    return {seconds, 0, got};
}

// Runs the library in a child so that each wait mode starts afresh.
Result run_in_child(bool epoll_mode, long count)
{
    int pfd[2];
    if (pipe(pfd) < 0)
        return {0, 0, 0};
    pid_t pid = fork();
    if (pid == 0) {
        Result r = run_library(epoll_mode, count);
        ssize_t k = write(pfd[1], &r, sizeof(r));
        _exit(k == sizeof(r) ? 0 : 1);
    }
    Result r{0, 0, 0};
    ssize_t k = read(pfd[0], &r, sizeof(r));
    waitpid(pid, nullptr, 0);
    close(pfd[0]);
    close(pfd[1]);
    return k == sizeof(r) ? r : Result{0, 0, 0};
}

double g_ceiling_rate;

void report(benchmark::State &state, const Result &r, long count)
{
    state.SetIterationTime(r.seconds);
    state.SetItemsProcessed(r.got);
    double rate = r.seconds > 0 ? r.got / r.seconds : 0;
    state.counters["dgs_per_s"] = rate;
    // The allocations counted cover 90% of the datagrams.
    state.counters["allocs_per_dg"] = count > 0 ? double(r.allocs) / (0.9 * double(count)) : 0;
    if (g_ceiling_rate > 0)
        state.counters["ratio"] = rate / g_ceiling_rate;
    if (r.got != count)
        state.SkipWithError("not every datagram arrived");
}

void BM_BlockingReadCeiling(benchmark::State &state)
{
    long count = datagram_count();
    for (auto _ : state) {
        Result r = run_blocking(count);
        g_ceiling_rate = r.seconds > 0 ? r.got / r.seconds : 0;
        report(state, r, count);
    }
}

void BM_SessionStreamSelect(benchmark::State &state)
{
    long count = datagram_count();
    for (auto _ : state)
        report(state, run_in_child(false, count), count);
}

void BM_SessionStreamEpoll(benchmark::State &state)
{
    long count = datagram_count();
    for (auto _ : state)
        report(state, run_in_child(true, count), count);
}

} // namespace

BENCHMARK(BM_BlockingReadCeiling)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionStreamSelect)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionStreamEpoll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
