// SIGTERM and SIGINT end the daemon as a normal end does, run as a user
// would: the built tarnwick2syslog reads both logs from the library's demo
// log server, which keeps the sessions open after the last record, and
// forwards them to a real rsyslogd; the signal comes while the sessions are
// open, or while the daemon waits at any point of its connect.
#include "app/support/daemon_runner.h"
#include "app/support/log_server_program.h"
#include "app/support/man_page_lines.h"
#include "app/support/stalling_relay.h"
#include "app/support/syslog_server.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

// The lines the daemon says it sent (-v), in order.
static std::vector<std::string> Written(const std::string &out)
{
    std::vector<std::string> lines;
    const std::regex written("^Writing: (.*)$");
    std::smatch match;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (std::regex_match(line, match, written))
            lines.push_back(match[1]);
    }
    return lines;
}

// The signals that stop the daemon, with the closing line each gives.
const struct {
    int signal;
    const char *closing;
} stopSignals[] = {
    {SIGTERM, "Tarnwick terminated with exit code 0 (ended by signal 15, Terminated)\n"},
    {SIGINT, "Tarnwick terminated with exit code 0 (ended by signal 2, Interrupt)\n"},
};

TEST(StopSignalTest, EndsTheSessionsReportsAndExitsZeroWithNothingLost)
{
    SKIP_WITHOUT_RSYSLOGD();
    for (const auto &c : stopSignals) {
        TempDir dir;
        const int syslogPort = FreeUdpPort();
        SyslogServer syslog(dir, syslogPort);
        ASSERT_TRUE(syslog.Ready()) << "rsyslogd did not start; see " << dir.path() << "/rsyslogd.out";
        const auto started = StartLogServer(dir.file("log_server.out"), {"--linger", "60"});
        LogServerProgram &server = *started;
        ASSERT_TRUE(server.Listening()) << server.Output();
        dir.write("t.conf", "nexal_ip = 127.0.0.1\nnexal_port = " + std::to_string(server.Port()) +
                                "\nsyslog_port = " + std::to_string(syslogPort) + "\n");

        // Both logs have been read to their end; the sessions stay open.
        const Outcome outcome = RunDaemon(
            dir.path(), {"-v", "-A", "-s", "t.conf"}, {"TZ=UTC"}, c.signal,
            [](const std::string &out) { return Count(out, "The log file has ended for session") == 2; });
        EXPECT_EQ(outcome.status, 0) << c.closing << outcome.err;
        EXPECT_EQ(outcome.err, "") << c.closing;
        const std::string out = std::regex_replace(outcome.out, std::regex("0x[0-9a-f]+"), "P");
        EXPECT_EQ(Count(out, "LeaEndHandler: end handler has been called for session P.\n"), 2) << out;
        EXPECT_TRUE(out.ends_with("Finished nexal_mainloop.\n" + std::string(c.closing))) << out;

        // Every record served was sent, counted in the last statistics line
        // and stored by rsyslogd.
        const std::vector<std::string> written = Written(outcome.out);
        const std::string serverLines = server.Output();
        const int served = Count(serverLines, "lea_log_server: served fw.log record ") +
                           Count(serverLines, "lea_log_server: served fw.adtlog record ");
        ASSERT_GT(served, 0) << serverLines;
        EXPECT_EQ(static_cast<int>(written.size()), served);
        EXPECT_NE(out.find("Posted " + std::to_string(served) + " messages in last "), std::string::npos)
            << out;
        WaitFor([&] { return ReadLines(syslog.Received()).size() >= written.size(); });
        EXPECT_EQ(ReadLines(syslog.Received()), written);
    }
}

// A stop that comes while the syslog server refuses every send: the built
// daemon reads the demo log server's records and sends them to a broadcast
// address, which the system refuses (Permission denied), so the first record
// goes into its retries, 90 pauses of 2 seconds. The signal ends them at
// once: the record is given up and counted, nothing more is read from the
// log server, the records read with it get one try each and are given up
// and counted too, and the daemon ends as on any stop. A daemon that kept
// retrying would still run when the watchdog ends it, 20 seconds after the
// signal.
TEST(StopSignalTest, EndsTheRetriesOfARecordTheSyslogServerRefuses)
{
    for (const auto &c : stopSignals) {
        TempDir dir;
        const auto started = StartLogServer(dir.file("log_server.out"), {"--linger", "60"});
        LogServerProgram &server = *started;
        ASSERT_TRUE(server.Listening()) << server.Output();
        dir.write("t.conf", "nexal_ip = 127.0.0.1\nnexal_port = " + std::to_string(server.Port()) +
                                "\nsyslog_ip = 127.255.255.255\nsyslog_port = 514\n");
        std::atomic<bool> done{false};
        std::atomic<bool> signalled{false};
        std::thread watchdog([&] {
            while (!done && !signalled)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (int waited = 0; !done && waited < 2000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!done)
                SignalChildren("tarnwick2syslog", SIGKILL);
        });
        // The first record is in the handler; its send fails at once.
        const Outcome outcome = RunDaemon(
            dir.path(), {"-v", "-A", "-s", "t.conf"}, {"TZ=UTC"}, c.signal, [&](const std::string &out) {
                signalled = out.find("LeaRecordHandler: record handler has been called") != std::string::npos;
                return signalled.load();
            });
        done = true;
        watchdog.join();
        ASSERT_EQ(outcome.status, 0) << c.closing << "(-1: still retrying 20 s after the signal)\n"
                                     << outcome.out << outcome.err;
        EXPECT_TRUE(outcome.out.ends_with(c.closing)) << outcome.out;
        // Every record the daemon took from the log server was tried and
        // given up: the first in its retries, the others at their one try.
        const int handled = Count(outcome.out, "LeaRecordHandler: record handler has been called");
        const std::string serverLines = server.Output();
        const int served = Count(serverLines, "lea_log_server: served fw.log record ") +
                           Count(serverLines, "lea_log_server: served fw.adtlog record ");
        EXPECT_GE(handled, 1) << outcome.out;
        EXPECT_LE(handled, served) << serverLines;
        const std::string retry = "UDPDestination: Error connecting to syslog host waiting 2 seconds...";
        std::string expected =
            retry + " (the send to syslog host 127.255.255.255 port 514 failed: Permission denied)\n";
        for (int i = 0; i < handled; ++i)
            expected += "Failed to deliver record to destination.\n";
        expected +=
            "Stopped by signal " + std::to_string(c.signal) + ": " + std::to_string(handled) +
            (handled == 1 ? " record could not be sent to syslog host 127.255.255.255 port 514 and was"
                          : " records could not be sent to syslog host 127.255.255.255 port 514 and were") +
            " given up without further retries.\n";
        // The signal may come before the first pause or in it: one retry
        // line, then the give-ups at once.
        EXPECT_EQ(outcome.err, expected) << c.closing;
        EXPECT_TRUE(DaemonPagesQuote(outcome.err)) << outcome.err;
        EXPECT_EQ(Count(outcome.out, "Writing: "), 0) << outcome.out;
    }
}

// The lines of standard error that are not the library's debug lines (-V):
// those begin with their "[pid tid]" stamp, and the configuration it shows
// at the start follows one as a set, "(", its attributes indented, ")".
static std::vector<std::string> OtherThanDebugLines(const std::string &err)
{
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.find_first_of("[()\t") != 0)
            lines.push_back(line);
    }
    return lines;
}

// A stop in the middle of a long stream is acted on at once: the daemon,
// reading both logs from the start of a log of 60,000 records, is signalled
// once it has sent the first 1,000, forwards what it has read, reads no
// more, and ends, while the log server still has most of the records to
// send. A stop that waited for the stream to pause would forward them all.
// The library's debug lines (-V) name each datagram it took from the
// connection: every record among them was sent, and none came for a session
// already ending, as the records of a read made after the stop would.
// Nothing listens on the syslog port: the datagrams go nowhere.
TEST(StopSignalTest, AStopInTheMiddleOfAStreamIsActedOnAtOnce)
{
    const int records = 60000;
    TempDir dir;
    std::string sample = "log fw.log 1\n";
    for (int i = 0; i < records; ++i)
        sample += "record\nfield time 13 - " + std::to_string(1704164645 + i) + "\nfield src 8 - 10.0." +
                  std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + "\n";
    sample += "log fw.adtlog 2\nrecord\nfield time 13 - 1704165000\nfield action 14 - Log In\n";
    const auto started = StartLogServer(dir.file("log_server.out"),
                                        {"--sample", dir.write("long.txt", sample), "--linger", "60"});
    LogServerProgram &server = *started;
    ASSERT_TRUE(server.Listening()) << server.Output();
    dir.write("t.conf", "nexal_ip = 127.0.0.1\nnexal_port = " + std::to_string(server.Port()) +
                            "\nsyslog_port = " + std::to_string(FreeUdpPort()) + "\n");
    const Outcome outcome = RunDaemon(dir.path(), {"-v", "-V", "-A", "-s", "t.conf"}, {"TZ=UTC"}, SIGTERM,
                                      [](const std::string &out) { return Count(out, "Writing: ") >= 1000; });
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(OtherThanDebugLines(outcome.err), std::vector<std::string>{});
    EXPECT_TRUE(outcome.out.ends_with(stopSignals[0].closing))
        << outcome.out.substr(outcome.out.size() - 500);
    // Nothing is sent once the signal is acted on, and what was sent is
    // what the statistics line counts.
    const std::string::size_type acted = outcome.out.find("Signal 15: ending the sessions.\n");
    ASSERT_NE(acted, std::string::npos);
    const int written = Count(outcome.out, "Writing: ");
    EXPECT_EQ(Count(outcome.out.substr(acted), "Writing: "), 0);
    EXPECT_NE(outcome.out.find("Posted " + std::to_string(written) + " messages in last "),
              std::string::npos);
    EXPECT_GE(written, 1000);
    EXPECT_LT(written, records / 2) << "the stop waited for the stream to end";
    EXPECT_EQ(Count(outcome.err, " is closed, no demultiplex..."), 0) << "read after the stop";
    EXPECT_EQ(Count(outcome.err, "] demultiplex type=505 "), written) << "records taken and not sent";
}

// The files of a library directory (the put-key files) copied into another.
static void CopyFiles(const TempDir &from, const TempDir &to)
{
    for (const auto &entry : std::filesystem::directory_iterator(from.path()))
        if (entry.is_regular_file())
            std::filesystem::copy_file(entry.path(), to.file(entry.path().filename()),
                                       std::filesystem::copy_options::overwrite_existing);
}

// SIGTERM ends the daemon wherever its connect stands: a relay between it and
// the log server over fwn1 stops passing the server's bytes on at each point
// where one of the server's writes began, and halfway through it: the server
// accepted and said nothing yet, each step of the secure channel's handshake
// and of the method. Before that, its TCP connect stays pending on a
// listener that never answers it, to a clear and to an authenticated port.
// The daemon, waiting there, ends as on any signal, at once: a connect or a
// handshake left running would keep it until its own time-out, 35 or 60
// seconds on, and the runner takes a daemon quiet for 10 seconds as stuck.
// Each point has a log server of its own and both ends' key files as a
// whole run left them, so that no run depends on how an earlier one was
// cut.
TEST(StopSignalTest, EndsTheDaemonAtAnyPointOfAConnect)
{
    const TempDir learntDir, learntServerDir;
    for (const TempDir *end : {&learntDir, &learntServerDir}) {
        const std::string password = end->write("password", "Tw-onetime-7\n");
        chmod(password.c_str(), 0600);
        const Outcome put = RunPutKey(end->path(), {"--dir", end->path(), "--method", "fwn1", "--peer",
                                                    "127.0.0.1", "--password-file", password});
        ASSERT_EQ(put.status, 0) << put.err;
        std::filesystem::remove(password);
    }
    // Runs the daemon in dir (with -v when verbose) through a relay that
    // passes limit bytes of a log server's of its own, with the key files of
    // serverDir; signal is sent once the relay holds the server's bytes back.
    // Where the server's writes began, and how the daemon ended.
    const auto run = [](const TempDir &dir, const TempDir &serverDir, size_t limit, int signal) {
        int authPort = 0;
        const auto server = StartLogServer(dir.file("log_server.out"),
                                           {"--auth-type", "6", "--dir", serverDir.path()}, &authPort);
        EXPECT_TRUE(server->Listening()) << server->Output();
        StallingRelay relay(static_cast<uint16_t>(authPort), limit);
        dir.write("t.conf", "nexal_ip = 127.0.0.1\nnexal_auth_port = " + std::to_string(relay.port()) +
                                "\nsyslog_port = " + std::to_string(FreeUdpPort()) + "\nauth_type = fwn1\n");
        std::atomic<bool> done{false};
        std::thread signaller([&] {
            while (signal != 0 && !done && !relay.Holding())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (signal != 0 && !done)
                SignalChildren("tarnwick2syslog", signal);
        });
        const Outcome outcome =
            RunDaemon(dir.path(), {"-v", "-s", "t.conf"}, {"TZ=UTC", "NEXALDIR=" + dir.path()});
        done = true;
        signaller.join();
        return std::pair{relay.Starts(), outcome};
    };

    // A whole run first: the two ends learn each other's keys in it, as every
    // later run finds them, and the relay notes where the server's writes
    // begin.
    const auto [starts, whole] = run(learntDir, learntServerDir, StallingRelay::kAll, 0);
    ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
    ASSERT_GT(starts.size(), 4u);
    // The connect lies in the first writes; the records follow.
    std::vector<size_t> limits;
    for (size_t i = 0; i + 1 < starts.size() && i < 7; ++i)
        limits.insert(limits.end(), {starts[i], (starts[i] + starts[i + 1]) / 2});

    const std::string closing = "Tarnwick terminated with exit code 0 (ended by signal 15, Terminated)\n";
    // The TCP connect pending: the signal comes once the daemon watches for
    // it and its connect is listed as pending.
    const struct {
        const char *port;
        const char *method;
    } pending[] = {{"nexal_port", ""}, {"nexal_auth_port", "auth_type = fwn1\n"}};
    for (const auto &row : pending) {
        const TempDir dir;
        CopyFiles(learntDir, dir);
        FullListener listener;
        ASSERT_TRUE(listener.Full());
        dir.write("t.conf", "nexal_ip = 127.0.0.1\n" + std::string(row.port) + " = " +
                                std::to_string(listener.port()) +
                                "\nsyslog_port = " + std::to_string(FreeUdpPort()) + "\n" + row.method);
        const Outcome outcome = RunDaemon(
            dir.path(), {"-v", "-s", "t.conf"}, {"TZ=UTC", "NEXALDIR=" + dir.path()}, SIGTERM,
            [&](const std::string &out) {
                return out.find("Calling nexal_mainloop.\n") != std::string::npos && listener.Pending() > 0;
            });
        EXPECT_EQ(outcome.status, 0) << row.port << ", connect pending:\n" << outcome.out << outcome.err;
        EXPECT_TRUE(outcome.out.ends_with(closing)) << row.port << ", connect pending:\n" << outcome.out;
    }
    for (const size_t limit : limits) {
        const TempDir dir, serverDir;
        CopyFiles(learntDir, dir);
        CopyFiles(learntServerDir, serverDir);
        const Outcome outcome = run(dir, serverDir, limit, SIGTERM).second;
        EXPECT_EQ(outcome.status, 0) << "stopped after " << limit << " bytes:\n"
                                     << outcome.out << outcome.err;
        EXPECT_TRUE(outcome.out.ends_with(closing)) << "stopped after " << limit << " bytes:\n"
                                                    << outcome.out;
    }
}
