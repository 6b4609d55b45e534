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
//   relay_sys_us_per_record
//                     of it, the time in the kernel (the same tick-sampled
//                     split as sys_us_per_record)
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
// BM_DaemonForwardingSslca runs the daemon twice against the library's own
// LEA server in a child process, which serves the same record as often:
// once over its clear port, once over its authenticated port with the
// method "sslca", each end with a certificate of one CA. The lines of both
// runs must be the same.
//   clear_per_s, sslca_per_s
//                     records sent by the daemon per second in each run
//   ratio             sslca_per_s / clear_per_s
//   clear_cpu_us_per_record, sslca_cpu_us_per_record
//                     CPU time of the daemon's thread per record
//   cpu_ratio         clear CPU time / sslca CPU time
//   lost              datagrams of both runs the sink did not receive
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
#include <sys/stat.h>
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
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/TarnwickMain.h"
#include "base/container/hash.h"
#include "base/util/fwString.h"
#include "bench/support/counting_malloc.h"
#include "lea/server/lea_server.h"
#include "lea_log_server/sample.h"
#include "runtime/loop/events.h"
#include "runtime/product/hvfile.h"
#include "session/codec/dg.h"
#include "session/comm/nexal_comm.h"
#include "session/entity/lea_entity_types.h"
#include "session/entity/nexal_entity.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_loop.h"
#include "session/session/nexal_session.h"
#include "session/session/nexal_session_record.h"
#include "sic/ica/sic_ica.h"
#include "support/fake_log_server.h"
#include "support/loopback_port.h"
#include "support/sslca_pair.h"
#include "support/temp_dir.h"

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

// Runs the daemon as its main would, with a configuration file of the
// log server's lines (its port, and for a certified run the identities)
// and the sink's port.
int run_daemon(const std::string &dir, const std::string &server_lines, uint16_t syslog_port)
{
    const std::string config = dir + "/bench.conf";
    std::ofstream(config) << "nexal_ip = 127.0.0.1\n"
                          << server_lines << "syslog_port = " << syslog_port << "\nstat_interval = 0\n";
    std::string arguments[] = {"tarnwick2syslog", "-A", "-s", config};
    char *argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(), arguments[3].data(),
                    nullptr};
    t_daemon = true;
    int status = Tarnwick::Main(4, argv);
    t_daemon = false;
    return status;
}

// One run of the daemon forwarding count records to a fresh sink: what
// the probe saw, the CPU time of this thread at the start, the daemon's
// status and the datagrams the sink received.
struct Forwarded {
    Probe probe;
    double cpu_start = 0;
    double system_start = 0;
    int status = -1;
    long received = 0;

    bool complete(long count) const { return status == 0 && probe.sent == count; }
    double seconds() const { return probe.last.seconds; }
    double cpu_seconds() const { return probe.last.cpu_seconds - cpu_start; }
    std::string line() const { return std::string(probe.line, probe.line_length); }
};

Forwarded forward(const std::string &dir, const std::string &server_lines, long count, Sink &sink)
{
    Forwarded run;
    g_probe = Probe();
    g_probe.total = count;
    g_probe.start = std::chrono::steady_clock::now();
    run.cpu_start = thread_cpu_seconds();
    run.system_start = thread_system_seconds();
    run.status = run_daemon(dir, server_lines, sink.port());
    run.received = sink.received_after(count);
    run.probe = g_probe;
    return run;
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

// Process CPU time of pid over all its threads, from /proc/<pid>/stat, in
// seconds: user and system apart (the kernel samples both at its clock
// tick); total is -1 when it cannot be read.
struct ProcessCpu {
    double user = 0;
    double system = 0;
    double total() const { return user + system; }
};

ProcessCpu process_cpu(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces: count fields from
    // after its closing parenthesis. utime and stime are fields 14 and 15.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return {-1, 0};
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    const double tick = double(sysconf(_SC_CLK_TCK));
    return {double(utime) / tick, double(stime) / tick};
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
    double system_seconds = 0;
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
    const ProcessCpu cpu_start = process_cpu(relay.pid());
    const auto start = std::chrono::steady_clock::now();
    // The wait for the sink starts once every line is written, so a relay
    // held back for a while on a loaded machine is not taken for done.
    relay.feed(line, length, count);
    r.received = sink.received_until(count);
    r.seconds = std::chrono::duration<double>(sink.last_arrival() - start).count();
    const ProcessCpu cpu_end = process_cpu(relay.pid());
    r.cpu_seconds = cpu_end.total() - cpu_start.total();
    r.system_seconds = cpu_end.system - cpu_start.system;
    r.sink_drops = sink.drops();
    r.ran = cpu_start.total() >= 0;
    return r;
}

void BM_DaemonForwarding(benchmark::State &state)
{
    const long count = record_count();
    const TempDir scratch;
    const std::string &dir = scratch.path();
    // The library keeps its files in its own directory, not in ours.
    setenv("NEXALDIR", dir.c_str(), 1);
    for (auto _ : state) {
        Sink sink;
        fakelea::FakeLogServer server(fakelea::table_from_text(table(count, field_count())));
        const Forwarded run =
            forward(dir, "nexal_port = " + std::to_string(server.port()) + "\n", count, sink);
        const Probe &p = run.probe;
        if (!run.complete(count)) {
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
        state.counters["cpu_us_per_record"] = run.cpu_seconds() * 1e6 / double(count);
        state.counters["sys_us_per_record"] =
            (p.last.system_seconds - run.system_start) * 1e6 / double(count);
        state.counters["ceiling_cpu_us_per_record"] = ceiling_cpu * 1e6 / double(count);
        state.counters["ceiling_sys_us_per_record"] = ceiling_system * 1e6 / double(count);
        state.counters["cpu_ratio"] = ceiling_cpu / run.cpu_seconds();
        state.counters["allocs_per_record"] =
            double(p.last.allocs - p.steady.allocs) / double(count - STEADY_FROM);
        state.counters["allocs_records"] = double(p.last.allocs - p.first.allocs);
        state.counters["rss_kib_100k"] = double(p.steady.rss_kib);
        state.counters["rss_kib_end"] = double(p.last.rss_kib);
        state.counters["lost"] = double(count - run.received);

        const RelayResult relay = relay_run(dir, p.line, p.line_length, count);
        if (relay.ran && relay.received > 0) {
            // A datagram dropped at the sink's socket was relayed in full.
            const long relayed = std::min(count, relay.received + relay.sink_drops);
            const double relay_cpu = relay.cpu_seconds * 1e6 / double(relayed);
            state.counters["relay_cpu_us_per_record"] = relay_cpu;
            state.counters["relay_sys_us_per_record"] = relay.system_seconds * 1e6 / double(relayed);
            state.counters["relay_per_s"] = double(relay.received) / relay.seconds;
            state.counters["relay_cpu_ratio"] = state.counters["cpu_us_per_record"] / relay_cpu;
            state.counters["relay_lost"] = double(count - relay.received);
            state.counters["relay_sink_drops"] = double(relay.sink_drops);
        }
    }
}

// The same records from the library's own LEA server, run in a child
// process on the clear port and on a port that speaks "sslca": the
// daemon's rate over the certified channel against its rate in clear,
// measured the same way.

// The fields of table() as the sample file of the demo log server gives
// them, so that the library's server sends the record the fake one does.
std::string sample_text(int fields)
{
    std::string t = "log fw.log 1\ndict 1 1\nentry 0 accept\nentry 1 drop\n"
                    "dict 2 10\nentry 80 http\nentry 443 https\nrecord\n";
    for (int i = 0; i < fields; ++i) {
        if (i >= 20) {
            t += "field extra_" + std::to_string(i) + " 14 - value " + std::to_string(i) + "\n";
            continue;
        }
        // "<type> <dictionary or -1> <value>"
        std::string f = k_fields[i];
        const size_t type_end = f.find(' '), dict_end = f.find(' ', type_end + 1);
        const std::string dict = f.substr(type_end + 1, dict_end - type_end - 1);
        t += std::string("field ") + k_entries[i] + " " + f.substr(0, type_end) + " " +
             (dict == "-1" ? "-" : dict) + " " + f.substr(dict_end + 1) + "\n";
    }
    return t + "log fw.adtlog 2\n";
}

// The daemon's number of the "sslca" method.
constexpr int kSslcaAuthType = 8;

// What the child's server is: its directory, identity and ports, the
// records per session and the sessions it serves before it exits.
struct ServerSetup {
    std::string dir;
    std::string sic_name;
    std::string sslca_file;
    long count = 0;
    uint16_t port = 0;
    uint16_t auth_port = 0;
    int auth_type = 0;
    int sessions = 0;
};

// The child's server: each session gets its log's dictionaries, then, for
// fw.log, the one record count times, then the end of the log and the end
// of the session.
namespace child {

constexpr int DG_SIZE = 65536;
const demo::Sample *g_sample = nullptr;
long g_count = 0;
int g_finished = 0;
struct Served {
    const demo::SampleLog *log = nullptr;
    long sent = 0;
    int eof_sent = 0;
};
std::map<_NexalSession *, Served> g_served;

int on_request(_NexalSession *session, int, int, const char *name, int, int, int)
{
    const demo::SampleLog *log = name ? g_sample->by_name(name) : &g_sample->logs().front();
    if (!log)
        return 1;
    Served &served = g_served[session];
    served.log = log;
    *_nexal_get_session_opaque_ptr(session) = &served;
    static char buffer[DG_SIZE];
    lea_acknowledge_ok(session, buffer, sizeof buffer, log->name.c_str(), log->file_id);
    _NexalDatagram dg;
    dg_init(&dg, session, NEXAL_LEA_DICT, buffer, sizeof buffer);
    dg_printf(&dg, "dddd", 0, 9, int(log->attributes.size()), 1);
    for (size_t i = 0; i < log->attributes.size(); ++i)
        dg_printf(&dg, "sd", log->attributes[i].c_str(), int(i));
    nexal_send_datagram(session, &dg);
    // The sample's dictionaries are of numbers (type 1) and ports (10).
    for (const demo::Dict &dict : log->dicts) {
        dg_init(&dg, session, NEXAL_LEA_DICT, buffer, sizeof buffer);
        dg_printf(&dg, "dddd", dict.id, dict.type, int(dict.entries.size()), 1);
        for (const demo::DictEntry &entry : dict.entries) {
            dg_printf(&dg, "s", entry.text.c_str());
            if (dict.type == 10)
                dg_printf(&dg, "p", entry.value.port);
            else
                dg_printf(&dg, "d", entry.value.i32);
        }
        nexal_send_datagram(session, &dg);
    }
    return 0;
}

int on_send(_NexalSession *session)
{
    Served &served = g_served[session];
    if (!served.log->records.empty() && served.sent < g_count) {
        if (learecord_send(served.log->records.front().record, session, int(served.sent)) != 0)
            return -1;
        ++served.sent;
        return LEA_SERVER_RECORD_SENT;
    }
    static char buffer[DG_SIZE];
    lea_acknowledge_eof(session, &served.eof_sent, buffer, sizeof buffer, served.log->name.c_str(),
                        served.log->file_id);
    lea_server_end_session(session);
    return -1;
}

int on_end(_NexalSession *session)
{
    if (g_served.erase(session))
        ++g_finished;
    return 0;
}

void tick(void *) {}

// Serves until the sessions of the runs have ended and their connections
// are gone, or the parent is gone; the child's exit status.
int serve(const ServerSetup &setup, int ready_fd)
{
    const pid_t parent = getppid();
    std::istringstream in(sample_text(field_count()));
    demo::Sample sample;
    std::string error;
    if (!sample.read(in, &error))
        return 2;
    g_sample = &sample;
    g_count = setup.count;
    setenv("NEXALDIR", setup.dir.c_str(), 1);
    _NexalEnv *env =
        nexal_init(NEXAL_SIC_NAME, setup.sic_name.c_str(), NEXAL_SSLCA_FILE, setup.sslca_file.c_str(), 0);
    _NexalEntity *entity =
        env ? nexal_init_entity(env, LEA_SERVER, NEXAL_ENTITY_NAME, "bench_log_server", NEXAL_SERVER_IP,
                                htonl(INADDR_LOOPBACK), NEXAL_SERVER_PORT, int(htons(setup.port)),
                                NEXAL_SERVER_AUTH_PORT, int(htons(setup.auth_port)), NEXAL_SERVER_AUTH_TYPE,
                                setup.auth_type, LEA_SERVER_REQUEST_HANDLER, on_request,
                                LEA_SERVER_SEND_RECORD_HANDLER, on_send, LEA_SERVER_END_HANDLER, on_end, 0)
            : nullptr;
    const char ready = entity && nexal_start_server(entity) == 0 ? 1 : 0;
    if (write(ready_fd, &ready, 1) != 1 || !ready)
        return 1;
    nexal_periodic_schedule(env, 200, tick, nullptr);
    while ((g_finished < setup.sessions || hash_nelements(entity->comms) > 0) && getppid() == parent)
        T_event_mainloop_iter(nexal_env_get_t_env(env));
    return 0;
}

} // namespace child

// The certificates of both ends and the product directory the daemon
// reads the CA's list from, made once for the process. The CA and its
// list are the sslca tests' fixture; the ends' certificates come from that
// CA with subjects of one organisation, as the daemon's peer names must
// carry one.
struct Certified {
    TempDir product, keys;
    std::string error;
    std::unique_ptr<SslcaPairPki> pki;
    struct End {
        std::string sic_name, file;
    } server, client;

    Certified()
    {
        setenv("FWDIR", product.path().c_str(), 1);
        std::filesystem::create_directories(product.path() + "/conf");
        std::filesystem::create_directories(product.path() + "/database");
        error = sslca_pair_make_keys(keys);
        if (error.empty() && hvdir_init(nullptr, nullptr) != 0)
            error = "no product directory";
        if (!error.empty())
            return;
        pki = std::make_unique<SslcaPairPki>(keys.path());
        error = pki->error;
        fwString crl;
        if (error.empty() && fwca_get_crl_filename(crl) != 0)
            error = "no name for the CA's list";
        if (!error.empty())
            return;
        // The product directory is the process's first: an earlier run
        // of the daemon may have settled it, and removed it since.
        const std::filesystem::path crl_path(crl.getstr());
        std::error_code ec;
        std::filesystem::create_directories(crl_path.parent_path(), ec);
        if (!std::ofstream(crl_path, std::ios::binary)
                 .write(reinterpret_cast<const char *>(pki->crl_current.data()),
                        std::streamsize(pki->crl_current.size()))) {
            error = "cannot write the CA's list to " + crl_path.string();
            return;
        }
        // The tool's subject names the root RDN first, the SIC name last.
        server = issue("server", "/O=Bench Org/CN=log-server", "CN=log-server,O=Bench Org", "61");
        client = issue("client", "/O=Bench Org/CN=tarnwick-one", "CN=tarnwick-one,O=Bench Org", "62");
    }

    // A certificate of the CA for the subject and its SIC file (name.p12,
    // readable by its owner alone) under the password its SIC name gives.
    End issue(const std::string &name, const std::string &subject, const char *sic_name,
              const std::string &serial)
    {
        const std::string key = keys.file("rsa2048.pem"), csr = keys.file(name + ".csr"),
                          pem = keys.file(name + ".pem");
        End end{fwDN(sic_name).GetStr(), keys.file(name + ".p12")};
        hvBinBuf password;
        CommandResult r =
            sslca_sic_file_password(end.sic_name.c_str(), "", password) != 0
                ? CommandResult{"no password for " + end.sic_name, 1}
                : run("openssl req -new -key " + key + " -subj '" + subject + "' -out " + csr +
                      " 2>&1 && openssl x509 -req -in " + csr + " -CA " + pki->ca_pem + " -CAkey " +
                      pki->ca_key + " -set_serial 0x" + serial + " -days 30 -out " + pem +
                      " 2>&1 && openssl pkcs12 -export -inkey " + key + " -in " + pem + " -certfile " +
                      pki->ca_pem + " -passout pass:" + reinterpret_cast<const char *>(password.Data()) +
                      " -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1 -out " + end.file +
                      " 2>&1");
        if (r.status != 0 && error.empty())
            error = r.out;
        chmod(end.file.c_str(), 0600);
        return end;
    }
};

void BM_DaemonForwardingSslca(benchmark::State &state)
{
    const long count = record_count();
    static Certified certified;
    if (!certified.error.empty()) {
        state.SkipWithError(certified.error.c_str());
        return;
    }
    TempDir daemon_dir, server_dir;
    // The library keeps its files in its own directory, not in ours.
    setenv("NEXALDIR", daemon_dir.path().c_str(), 1);
    for (auto _ : state) {
        ServerSetup setup{server_dir.path(),    certified.server.sic_name, certified.server.file, count,
                          free_loopback_port(), free_loopback_port(),      kSslcaAuthType,        4};
        int ready[2];
        if (pipe(ready) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            _exit(child::serve(setup, ready[1]));
        }
        close(ready[1]);
        char up = 0;
        const bool listening = pid > 0 && read(ready[0], &up, 1) == 1 && up == 1;
        close(ready[0]);
        Sink sink;
        Forwarded clear, sslca;
        if (listening) {
            clear =
                forward(daemon_dir.path(), "nexal_port = " + std::to_string(setup.port) + "\n", count, sink);
            sslca = forward(daemon_dir.path(),
                            "nexal_auth_port = " + std::to_string(setup.auth_port) +
                                "\nauth_type = sslca\nnexal_sic_name = " + certified.client.sic_name +
                                "\nnexal_sslca_file = " + certified.client.file +
                                "\nnexal_entity_sic_name = " + certified.server.sic_name + "\n",
                            count, sink);
        }
        // A server still waiting for a run that failed is stopped.
        if (pid > 0 && !(clear.complete(count) && sslca.complete(count)))
            kill(pid, SIGTERM);
        int child_status = -1;
        if (pid > 0)
            waitpid(pid, &child_status, 0);
        if (!listening) {
            state.SkipWithError("the log server did not start");
            break;
        }
        if (!clear.complete(count) || !sslca.complete(count)) {
            state.SkipWithError(clear.complete(count) ? "the daemon did not forward every record over sslca"
                                                      : "the daemon did not forward every record in clear");
            break;
        }
        if (clear.line() != sslca.line()) {
            state.SkipWithError("the lines over sslca differ from those in clear");
            break;
        }
        const double clear_rate = double(count) / clear.seconds();
        const double sslca_rate = double(count) / sslca.seconds();
        state.SetIterationTime(clear.seconds() + sslca.seconds());
        state.counters["clear_per_s"] = clear_rate;
        state.counters["sslca_per_s"] = sslca_rate;
        state.counters["ratio"] = sslca_rate / clear_rate;
        state.counters["clear_cpu_us_per_record"] = clear.cpu_seconds() * 1e6 / double(count);
        state.counters["sslca_cpu_us_per_record"] = sslca.cpu_seconds() * 1e6 / double(count);
        state.counters["cpu_ratio"] = clear.cpu_seconds() / sslca.cpu_seconds();
        state.counters["lost"] = double(2 * count - clear.received - sslca.received);
    }
}

} // namespace

BENCHMARK(BM_DaemonForwarding)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DaemonForwardingSslca)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
