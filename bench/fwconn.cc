// Framed-message throughput of a buffered connection. A producer thread
// writes messages (a 12-byte header whose first 4 bytes hold the big-endian
// total length, then a 250-byte body) over loopback TCP; the consumer reads
// each header and then its body. The ceiling is a plain blocking read loop
// on the same kind of socket; the connection runs once in select mode and once
// in epoll mode, each in a child process because the mode is process-wide.
//
// FWCONN_MESSAGES sets the message count (default 1,000,000). The counters
// report messages per second, the ratio to the ceiling and the allocations
// made while the middle 90% of the messages went through.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
#include "runtime/conn/fwasync.h"
#include "runtime/loop/events.h"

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
constexpr int BODY = 250;
constexpr int MESSAGE = HEADER + BODY;
constexpr int BATCH = 256; // messages per producer write

long message_count()
{
    const char *v = getenv("FWCONN_MESSAGES");
    long n = v ? strtol(v, nullptr, 10) : 0;
    return n > 0 ? n : 1000000;
}

// A connected loopback TCP pair: [0] the consumer's end, [1] the producer's.
void tcp_pair(int fds[2])
{
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    bind(lfd, reinterpret_cast<sockaddr *>(&sa), len);
    listen(lfd, 1);
    getsockname(lfd, reinterpret_cast<sockaddr *>(&sa), &len);
    fds[1] = socket(AF_INET, SOCK_STREAM, 0);
    connect(fds[1], reinterpret_cast<sockaddr *>(&sa), len);
    fds[0] = accept(lfd, nullptr, nullptr);
    close(lfd);
}

void produce(int fd, long count)
{
    std::vector<char> batch(size_t(BATCH) * MESSAGE);
    for (int i = 0; i < BATCH; i++) {
        char *m = batch.data() + size_t(i) * MESSAGE;
        uint32_t be = htonl(MESSAGE);
        memcpy(m, &be, 4);
        m[4] = m[5] = 1;
        memset(m + 6, 0, HEADER - 6);
        memset(m + HEADER, 'a' + i % 26, BODY);
    }
    for (long sent = 0; sent < count;) {
        long n = std::min<long>(BATCH, count - sent);
        size_t bytes = size_t(n) * MESSAGE;
        for (size_t off = 0; off < bytes;) {
            ssize_t k = write(fd, batch.data() + off, bytes - off);
            if (k <= 0)
                return;
            off += size_t(k);
        }
        sent += n;
    }
}

struct Consumer {
    long count;
    long got = 0;
    bool in_body = false;
};

// Header then body, message after message; the allocation count covers the
// middle of the run, after the buffers have reached their size.
int consume(FwConn *c, void *data, int)
{
    Consumer *s = static_cast<Consumer *>(c->opaque);
    if (!data)
        return 1;
    if (!s->in_body) {
        uint32_t be;
        memcpy(&be, data, 4);
        s->in_body = true;
        return fwasync_conn_get(c, ntohl(be) - HEADER) == 0 ? 1 : -1;
    }
    s->in_body = false;
    s->got++;
    if (s->got == s->count / 20)
        g_counting = true;
    if (s->got == s->count - s->count / 20)
        g_counting = false;
    if (s->got == s->count) {
        fwasync_conn_done_read(c);
        fwasync_pause_async(c);
        return 1;
    }
    return fwasync_conn_get(c, HEADER) == 0 ? 1 : -1;
}

struct Result {
    double seconds;
    long allocs;
    long got;
};

Result run_fwconn(bool epoll_mode, long count)
{
    T_env_enable_epoll(epoll_mode ? 1 : 0);
    fwd_env *env = fwd_env_init();
    int fds[2];
    tcp_pair(fds);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    Consumer state{count};
    FwConn *conn = fwasync_new_conn_e(env, fds[0]);
    conn->handler = consume;
    fwasync_set_opaque(conn, &state, nullptr);
    fwasync_conn_get(conn, HEADER);
    fwasync_set_events(conn);

    g_allocs = 0;
    auto start = std::chrono::steady_clock::now();
    std::thread producer(produce, fds[1], count);
    while (state.got < count && T_event_mainloop_iter(env) > 0) {
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    producer.join();
    fwasync_end_conn(conn);
    T_event_mainloop_iter(env);
    close(fds[1]);
    fwd_env_destroy(env);
    return {seconds, g_allocs.load(), state.got};
}

Result run_blocking(long count)
{
    int fds[2];
    tcp_pair(fds);
    char buf[MESSAGE];
    auto read_n = [&](char *p, size_t n) {
        while (n > 0) {
            ssize_t k = read(fds[0], p, n);
            if (k <= 0)
                return false;
            p += k;
            n -= size_t(k);
        }
        return true;
    };
    long got = 0;
    auto start = std::chrono::steady_clock::now();
    std::thread producer(produce, fds[1], count);
    while (got < count && read_n(buf, HEADER)) {
        uint32_t be;
        memcpy(&be, buf, 4);
        if (!read_n(buf + HEADER, ntohl(be) - HEADER))
            break;
        got++;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    producer.join();
    close(fds[0]);
    close(fds[1]);
    return {seconds, 0, got};
}

// Runs the connection in a child so that each wait mode starts afresh.
Result run_in_child(bool epoll_mode, long count)
{
    int pfd[2];
    if (pipe(pfd) < 0)
        return {0, 0, 0};
    pid_t pid = fork();
    if (pid == 0) {
        Result r = run_fwconn(epoll_mode, count);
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
    state.counters["msgs_per_s"] = rate;
    state.counters["allocs_steady"] = double(r.allocs);
    if (g_ceiling_rate > 0)
        state.counters["ratio"] = rate / g_ceiling_rate;
    if (r.got != count)
        state.SkipWithError("not every message arrived");
}

void BM_BlockingReadCeiling(benchmark::State &state)
{
    long count = message_count();
    for (auto _ : state) {
        Result r = run_blocking(count);
        g_ceiling_rate = r.seconds > 0 ? r.got / r.seconds : 0;
        report(state, r, count);
    }
}

void BM_FwConnSelect(benchmark::State &state)
{
    long count = message_count();
    for (auto _ : state)
        report(state, run_in_child(false, count), count);
}

void BM_FwConnEpoll(benchmark::State &state)
{
    long count = message_count();
    for (auto _ : state)
        report(state, run_in_child(true, count), count);
}

} // namespace

BENCHMARK(BM_BlockingReadCeiling)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FwConnSelect)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FwConnEpoll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
