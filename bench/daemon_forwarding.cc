// The daemon's whole road, end to end: the fake log server streams
// 1,000,000 records of 20 fields (DAEMON_FIELDS) over loopback TCP to the daemon, which
// turns each into its syslog line and sends it to a UDP socket on loopback.
// The daemon runs in this process (its own main, on this thread), so that
// its allocations are counted here; the fake log server and the UDP sink
// run on threads of their own.
//
// Measured in one run:
//   records_per_s     records sent by the daemon per second, from its start
//                     to its last record
//   ceiling_per_s     a plain loop sending the daemon's own line with sendto
//                     to the same sink as often
//   ratio             records_per_s / ceiling_per_s
//   cpu_ratio         CPU time of the ceiling loop / CPU time of the daemon:
//                     the ratio the two would reach with a core each, which
//                     a loaded machine cannot show in records_per_s
//   cpu_us_per_record CPU time of the daemon's thread per record
//   sys_us_per_record of it, the time in the kernel (getrusage's split,
//                     which the kernel samples at its clock tick)
//   ceiling_cpu_us_per_record, ceiling_sys_us_per_record
//                     the same two for the ceiling loop
//   allocs_per_record allocations of the daemon's thread per record between
//                     record 100,000 and the last (the steady state)
//   allocs_records    allocations of the daemon's thread between its first
//                     record and its last, start of the session included
//   rss_kib_100k, rss_kib_end
//                     peak resident size of the process after record
//                     100,000 and after the last (the fake server and the
//                     sink are in it too; they hold no more than a batch)
//   lost              datagrams the sink did not receive
//   relay_cpu_us_per_record
//                     CPU time (user and system, all its threads) of the
//                     reference syslog relay, rsyslogd, per record, relaying
//                     the same line the same number of times from loopback
//                     TCP to a UDP sink of its own, from the first line
//                     written to it until the sink has them all; a
//                     datagram the kernel dropped at the sink counts as
//                     relayed
//   relay_per_s       records per second through the relay, same span
//   relay_cpu_ratio   cpu_us_per_record / relay_cpu_us_per_record
//   relay_lost        datagrams the relay's sink did not receive
//   relay_sink_drops  of those, the ones the kernel dropped at the sink's
//                     full socket (the relay did all its work for them)
//
// The relay runs after the daemon and the ceiling, in the same run, with
// the same CPU affinity (it inherits this process's). RSYSLOGD names its
// binary (default /usr/sbin/rsyslogd); without it the relay counters are
// left out.
//
// DAEMON_RECORDS sets the record count (default 1,000,000; at least
// 200,000), DAEMON_FIELDS the fields per record (default 20). The daemon's event loop waits with select, the
// library's default; EPOLL_DISABLE=FALSE in the environment makes it use epoll.
#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/TarnwickMain.h"
#include "bench/support/counting_malloc.h"
#include "support/fake_log_server.h"
#include "support/loopback_port.h"

extern "C" {
ssize_t __real_sendto(int fd, const void *buf, size_t n, int flags, const sockaddr *to, socklen_t to_length);
}

namespace {

// Only the daemon's thread is counted: the fake server and the sink
// allocate as they like.
thread_local bool t_daemon = false;
std::atomic<long> g_allocs{0};

} // namespace

void bench_note_alloc()
{
    if (t_daemon)
        g_allocs.fetch_add(1, std::memory_order_relaxed);
}

// The daemon's system-log lines stay out of the machine's log.
extern "C" void __wrap_syslog(int, const char *, ...) {}
extern "C" void __wrap___syslog_chk(int, int, const char *, ...) {}

namespace {

long record_count()
{
    const char *v = getenv("DAEMON_RECORDS");
    long n = v ? strtol(v, nullptr, 10) : 0;
    return n >= 200000 ? n : 1000000;
}

constexpr long STEADY_FROM = 100000;

// What the daemon's thread had used by a given record.
struct Mark {
    double seconds = 0;
    double cpu_seconds = 0;
    double system_seconds = 0;
    long allocs = 0;
    long rss_kib = 0;
};

// The system (kernel) share of the calling thread's CPU time so far.
double thread_system_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
}

double thread_cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// VmHWM from /proc/self/status, read without allocating.
long peak_rss_kib()
{
    char text[4096];
    int fd = open("/proc/self/status", O_RDONLY);
    if (fd < 0)
        return 0;
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    const char *at = strstr(text, "VmHWM:");
    return at ? strtol(at + 6, nullptr, 10) : 0;
}

struct Probe {
    long total = 0;
    long sent = 0;
    std::chrono::steady_clock::time_point start;
    char line[4096];
    size_t line_length = 0;
    Mark first;
    Mark steady;
    Mark last;

    Mark mark() const
    {
        Mark m;
        m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m.cpu_seconds = thread_cpu_seconds();
        m.system_seconds = thread_system_seconds();
        m.allocs = g_allocs.load(std::memory_order_relaxed);
        m.rss_kib = peak_rss_kib();
        return m;
    }
};
Probe g_probe;

} // namespace

// Every record the daemon sends passes here.
extern "C" ssize_t __wrap_sendto(int fd, const void *buf, size_t n, int flags, const sockaddr *to,
                                 socklen_t to_length)
{
    ssize_t result = __real_sendto(fd, buf, n, flags, to, to_length);
    if (!t_daemon)
        return result;
    Probe &p = g_probe;
    if (++p.sent == 1) {
        p.first = p.mark();
        if (n <= sizeof p.line) {
            memcpy(p.line, buf, n);
            p.line_length = n;
        }
    }
    if (p.sent == STEADY_FROM)
        p.steady = p.mark();
    if (p.sent == p.total)
        p.last = p.mark();
    return result;
}

namespace {

// A UDP socket on loopback that counts what arrives.
class Sink {
public:
    Sink()
    {
        uint16_t port = 0;
        fd_ = bind_loopback_socket(SOCK_DGRAM, &port);
        port_ = port;
        int size = 8 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        // The sink polls instead of sleeping in recv: a sender would
        // otherwise pay for waking it with every datagram.
        thread_ = std::thread([this] {
            char buffer[8192];
            while (!stop_)
                if (recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0)
                    received_.fetch_add(1, std::memory_order_relaxed);
        });
    }
    ~Sink()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    uint16_t port() const { return port_; }
    // Waits until count datagrams arrived or nothing more comes.
    long received_after(long count)
    {
        long seen = -1;
        while (received_ < count && received_ != seen) {
            seen = received_;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return received_.exchange(0);
    }
    // Waits until count datagrams arrived or none came for 2 s (a loaded
    // machine may hold a sender back that long), noting when the last one
    // seen arrived (to the millisecond).
    long received_until(long count)
    {
        long seen = received_;
        last_ = std::chrono::steady_clock::now();
        while (seen < count && std::chrono::steady_clock::now() - last_ < std::chrono::seconds(2)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const long now_seen = received_;
            if (now_seen != seen) {
                seen = now_seen;
                last_ = std::chrono::steady_clock::now();
            }
        }
        return received_.exchange(0);
    }
    // Datagrams the kernel dropped at this socket for want of room, as
    // /proc/net/udp lists them (its last column).
    long drops() const
    {
        char local[32];
        snprintf(local, sizeof local, "0100007F:%04X", port_);
        std::ifstream table("/proc/net/udp");
        for (std::string line; std::getline(table, line);) {
            if (line.find(local) == std::string::npos)
                continue;
            const size_t last = line.find_last_of(' ');
            return last == std::string::npos ? 0 : std::strtol(line.c_str() + last + 1, nullptr, 10);
        }
        return 0;
    }
    std::chrono::steady_clock::time_point last_arrival() const { return last_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<long> received_{0};
    std::chrono::steady_clock::time_point last_;
    std::thread thread_;
};

// Names and values of the record's first 20 fields, of the usual types.
const char *const k_entries[] = {"time",     "action",         "orig",     "src",    "dst",
                                 "proto",    "service",        "s_port",   "rule",   "product",
                                 "i/f_name", "i/f_dir",        "len",      "uuid",   "elapsed",
                                 "flags",    "has_accounting", "xlatesrc", "reason", "origin_sic_name"};
const char *const k_fields[] = {"13 -1 1704164645", "1 1 0",
                                "8 -1 192.0.2.1",   "8 -1 10.0.0.1",
                                "8 -1 10.0.0.2",    "7 -1 6",
                                "10 2 80",          "11 -1 34567",
                                "5 -1 3",           "14 -1 Example Gateway 7",
                                "14 -1 eth0",       "14 -1 inbound",
                                "17 -1 1500",       "24 -1 <11,22,33,44>",
                                "16 -1 90061",      "12 -1 31",
                                "5 -1 0",           "8 -1 198.51.100.1",
                                "14 -1 policy",     "14 -1 cn=gw,o=example"};

// DAEMON_FIELDS sets the fields of a record (default 20, from 1 to 1000):
// the first 20 are of the usual types, any beyond them are short texts.
int field_count()
{
    const char *v = getenv("DAEMON_FIELDS");
    long n = v ? strtol(v, nullptr, 10) : 20;
    return n >= 1 && n <= 1000 ? int(n) : 20;
}

// A record of the given fields, served count times to a session from the
// start of fw.log; the audit log has none. The server then ends both
// sessions.
std::string table(long count, int fields)
{
    std::string t = "log fw.log 1\ndict 0 9 1\n";
    for (int i = 0; i < fields; ++i)
        t += "entry " + std::to_string(i) + " " + (i < 20 ? k_entries[i] : "extra_" + std::to_string(i)) +
             "\n";
    t += "dict 1 1 0\nentry 0 accept\nentry 1 drop\n"
         "dict 2 10 0\nentry 80 http\nentry 443 https\n"
         "record\n";
    for (int i = 0; i < fields; ++i)
        t += "field " + std::to_string(i) + " " +
             (i < 20 ? k_fields[i] : "14 -1 value " + std::to_string(i)) + "\n";
    t += "repeat " + std::to_string(count) +
         "\nend\n"
         "log fw.adtlog 2\n"
         "dict 0 9 1\nentry 0 time\nentry 1 action\n"
         "end\n";
    return t;
}

// Runs the daemon as its main would, with a configuration file.
int run_daemon(const std::string &dir, uint16_t lea_port, uint16_t syslog_port)
{
    const std::string config = dir + "/bench.conf";
    std::ofstream(config) << "nexal_ip = 127.0.0.1\nnexal_port = " << lea_port
                          << "\nsyslog_port = " << syslog_port << "\nstat_interval = 0\n";
    std::string arguments[] = {"tarnwick2syslog", "-A", "-s", config};
    char *argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(), arguments[3].data(),
                    nullptr};
    t_daemon = true;
    int status = Tarnwick::Main(4, argv);
    t_daemon = false;
    return status;
}

// The ceiling: the daemon's line sent count times from a plain loop.
double ceiling_seconds(const Probe &p, uint16_t port, long count)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i)
        __real_sendto(fd, p.line, p.line_length, MSG_DONTWAIT | MSG_NOSIGNAL,
                      reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(fd);
    return seconds;
}

// Process CPU time (user + system over all threads) of pid from
// /proc/<pid>/stat, in seconds; -1 when it cannot be read.
double process_cpu_seconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces: count fields from
    // after its closing parenthesis. utime and stime are fields 14 and 15.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The reference relay: rsyslogd in the foreground, taking lines on a
// loopback TCP port and sending each, unchanged, as one UDP datagram to
// the sink's port.
class Relay {
public:
    Relay(const std::string &dir, uint16_t sink_port)
    {
        const char *binary = getenv("RSYSLOGD");
        binary = binary ? binary : "/usr/sbin/rsyslogd";
        if (access(binary, X_OK) != 0)
            return;
        tcp_port_ = free_loopback_port(SOCK_STREAM);
        const std::string work = dir + "/relay";
        std::filesystem::create_directory(work);
        const std::string config = work + "/relay.conf";
        std::ofstream(config) << "global(workDirectory=\"" << work << "\")\n"
                              << "module(load=\"imtcp\")\n"
                              << "template(name=\"raw\" type=\"string\" string=\"%rawmsg%\")\n"
                              << "ruleset(name=\"relay\") {\n"
                              << "  action(type=\"omfwd\" target=\"127.0.0.1\" port=\"" << sink_port
                              << "\" protocol=\"udp\" template=\"raw\")\n"
                              << "}\n"
                              << "input(type=\"imtcp\" address=\"127.0.0.1\" port=\"" << tcp_port_
                              << "\" ruleset=\"relay\")\n";
        const std::string pid_file = work + "/relay.pid";
        const std::string output = work + "/relay.out";
        pid_ = fork();
        if (pid_ == 0) {
            const int log = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(log, 1);
            dup2(log, 2);
            execl(binary, "rsyslogd", "-n", "-f", config.c_str(), "-i", pid_file.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~Relay()
    {
        if (fd_ >= 0)
            close(fd_);
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
    }
    // Connects to its TCP input, waiting up to 20 s for it to listen.
    bool connect_input()
    {
        if (pid_ <= 0)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) != 0) {
                pid_ = -1;
                return false;
            }
            fd_ = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            sa.sin_port = htons(tcp_port_);
            if (connect(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0)
                return true;
            close(fd_);
            fd_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Writes count copies of the line, each ended by a line feed.
    bool feed(const char *line, size_t length, long count)
    {
        std::string batch;
        for (int i = 0; i < 256; ++i)
            batch.append(line, length).push_back('\n');
        long left = count;
        while (left > 0) {
            const long lines = left < 256 ? left : 256;
            const size_t bytes = size_t(lines) * (length + 1);
            for (size_t done = 0; done < bytes;) {
                const ssize_t n = write(fd_, batch.data() + done, bytes - done);
                if (n <= 0)
                    return false;
                done += size_t(n);
            }
            left -= lines;
        }
        return true;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    uint16_t tcp_port_ = 0;
    int fd_ = -1;
};

struct RelayResult {
    bool ran = false;
    double seconds = 0;
    double cpu_seconds = 0;
    long received = 0;
    long sink_drops = 0;
};

// Relays count copies of the line through rsyslogd. CPU is counted from
// the first line written until the sink holds them all (or nothing more
// arrives for 2 s after the last line was written), so the relay's start-up
// is left out.
RelayResult relay_run(const std::string &dir, const char *line, size_t length, long count)
{
    RelayResult r;
    Sink sink;
    Relay relay(dir, sink.port());
    if (!relay.connect_input())
        return r;
    const double cpu_start = process_cpu_seconds(relay.pid());
    const auto start = std::chrono::steady_clock::now();
    // The wait for the sink starts once every line is written, so a relay
    // held back for a while on a loaded machine is not taken for done.
    relay.feed(line, length, count);
    r.received = sink.received_until(count);
    r.seconds = std::chrono::duration<double>(sink.last_arrival() - start).count();
    r.cpu_seconds = process_cpu_seconds(relay.pid()) - cpu_start;
    r.sink_drops = sink.drops();
    r.ran = cpu_start >= 0;
    return r;
}

void BM_DaemonForwarding(benchmark::State &state)
{
    const long count = record_count();
    char dir[] = "/tmp/tarnwick_bench_XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    // The library keeps its files in its own directory, not in ours.
    setenv("NEXALDIR", dir, 1);
    for (auto _ : state) {
        Sink sink;
        fakelea::FakeLogServer server(fakelea::table_from_text(table(count, field_count())));
        g_probe = Probe();
        g_probe.total = count;
        g_probe.start = std::chrono::steady_clock::now();
        const double cpu_start = thread_cpu_seconds();
        const double system_start = thread_system_seconds();
        const int status = run_daemon(dir, server.port(), sink.port());
        const long received = sink.received_after(count);
        const Probe &p = g_probe;
        if (status != 0 || p.sent != count) {
            state.SkipWithError("the daemon did not forward every record");
            break;
        }
        const double ceiling_cpu_start = thread_cpu_seconds();
        const double ceiling_system_start = thread_system_seconds();
        const double ceiling = ceiling_seconds(p, sink.port(), count);
        const double ceiling_cpu = thread_cpu_seconds() - ceiling_cpu_start;
        const double ceiling_system = thread_system_seconds() - ceiling_system_start;
        sink.received_after(count);

        const double rate = double(count) / p.last.seconds;
        const double ceiling_rate = double(count) / ceiling;
        state.SetIterationTime(p.last.seconds);
        state.counters["records_per_s"] = rate;
        state.counters["ceiling_per_s"] = ceiling_rate;
        state.counters["ratio"] = rate / ceiling_rate;
        state.counters["cpu_us_per_record"] = (p.last.cpu_seconds - cpu_start) * 1e6 / double(count);
        state.counters["sys_us_per_record"] = (p.last.system_seconds - system_start) * 1e6 / double(count);
        state.counters["ceiling_cpu_us_per_record"] = ceiling_cpu * 1e6 / double(count);
        state.counters["ceiling_sys_us_per_record"] = ceiling_system * 1e6 / double(count);
        state.counters["cpu_ratio"] = ceiling_cpu / (p.last.cpu_seconds - cpu_start);
        state.counters["allocs_per_record"] =
            double(p.last.allocs - p.steady.allocs) / double(count - STEADY_FROM);
        state.counters["allocs_records"] = double(p.last.allocs - p.first.allocs);
        state.counters["rss_kib_100k"] = double(p.steady.rss_kib);
        state.counters["rss_kib_end"] = double(p.last.rss_kib);
        state.counters["lost"] = double(count - received);

        const RelayResult relay = relay_run(dir, p.line, p.line_length, count);
        if (relay.ran && relay.received > 0) {
            // A datagram dropped at the sink's socket was relayed in full.
            const long relayed = std::min(count, relay.received + relay.sink_drops);
            const double relay_cpu = relay.cpu_seconds * 1e6 / double(relayed);
            state.counters["relay_cpu_us_per_record"] = relay_cpu;
            state.counters["relay_per_s"] = double(relay.received) / relay.seconds;
            state.counters["relay_cpu_ratio"] = state.counters["cpu_us_per_record"] / relay_cpu;
            state.counters["relay_lost"] = double(count - relay.received);
            state.counters["relay_sink_drops"] = double(relay.sink_drops);
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace

BENCHMARK(BM_DaemonForwarding)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
