// The daemon's whole job, run as a user would: the built tarnwick2syslog
// with a configuration file reads both logs from a fake log server over
// loopback TCP and forwards every record to a real rsyslogd on a loopback
// UDP port; each line that arrives is compared byte for byte.
#include "app/support/daemon_runner.h"
#include "app/support/syslog_server.h"

#include <gtest/gtest.h>
#include <regex>

#include "support/fake_log_server.h"
#include "support/temp_dir.h"

namespace {

// Both logs, with a record of every LEA value type, a record that arrives
// in fragments and one without a time; a session from the end starts at
// mark-end. The server ends both sessions after the last record.
const char *const bothLogs = R"(
log fw.log 1
dict 0 9 1
entry 0 time
entry 1 action
entry 2 orig
entry 3 src
entry 4 dst
entry 5 proto
entry 6 service
entry 7 s_port
entry 8 product
entry 9 rule
entry 10 i/f_name
entry 11 i/f_dir
entry 12 flags
entry 13 elapsed
entry 14 uuid
entry 15 src6
entry 16 len
entry 17 hex
entry 18 peer_attr
entry 19 tos
entry 20 obj
entry 21 direction
entry 22 blob
entry 23 none
entry 24 future
dict 1 1 0
entry 0 accept
entry 1 drop
dict 2 2 0
entry 0 lo
entry 1 eth0
dict 3 3 0
entry 0 first
dict 4 15 0
entry 0
entry 1 syn
entry 2
entry 3 ack
dict 5 6 0
entry 0 low
entry 1 high
dict 6 4 0
entry 0 in
entry 1 out
entry 2 both
record
field 0 13 -1 1704164645
field 1 1 1 0
field 2 8 -1 192.0.2.10
field 3 8 -1 10.0.0.1
field 4 8 -1 10.0.0.2
field 5 7 -1 6
field 6 10 -1 80
field 7 11 -1 34567
field 8 14 -1 Example Gateway 7
field 9 5 -1 3
field 10 2 2 1
field 11 4 6 -2
field 12 15 4 10
field 13 16 -1 90061
field 14 24 -1 <1,2,3,ff>
field 15 25 -1 2001:db8::1
field 16 17 -1 1500
field 17 12 -1 255
field 18 9 0 3
field 19 6 5 1
field 20 3 3 0
field 21 18 -1 a text type without a text form
field 22 23 -1 another one
field 23 0 -1
field 24 26 -1
field 99 5 -1 7
record
field 0 13 -1 1704164646
field 1 1 1 1
fill 8 14 -1 70000 p
field 9 5 -1 4
mark-end
record
field 1 1 1 1
field 3 8 -1 198.51.100.9
field 2 8 -1 0.0.0.0
field 5 7 -1 50
end
log fw.adtlog 2
dict 0 9 1
entry 0 time
entry 1 action
entry 2 administrator
entry 3 operation
record
field 0 13 -1 1704164700
field 1 14 -1 Login
field 2 14 -1 admin
mark-end
record
field 0 13 -1 1704164760
field 1 14 -1 Logout
field 2 14 -1 admin
field 3 14 -1 Log Out
end
)";

// The connection drops in the middle of the second record of the log.
const char *const droppedLogs = R"(
log fw.log 1
dict 0 9 1
entry 0 action
entry 1 src
record
field 0 14 -1 accept
field 1 8 -1 10.0.0.1
drop
record
field 0 14 -1 drop
record
field 0 14 -1 never sent
log fw.adtlog 2
dict 0 9 1
entry 0 action
)";

const std::string everyType =
    "<13>Jan 02 03:04:05 127.0.0.1 02Jan2024 03:04:05 accept 127.0.0.1 product: Example Gateway 7; "
    "src: 10.0.0.1; s_port: 34567; dst: 10.0.0.2; service: 80; proto: tcp; rule: 3;"
    ": 7;blob: ;direction: ;elapsed: 25:01:01;flags: syn,ack;future: ;hex: ff;i/f_dir: both;"
    "i/f_name: eth0;len: 1500;none: ;obj: first;peer_attr: src;src6: 2001:db8::1;tos: high;"
    "uuid: <00000001,00000002,00000003,000000ff>;";
// The 70000 bytes of its product are cut with the line at 4094 bytes.
const std::string fragmentedStart =
    "<13>Jan 02 03:04:06 127.0.0.1 02Jan2024 03:04:06 drop 127.0.0.1 product: ";
const std::string fragmented = fragmentedStart + std::string(4094 - fragmentedStart.size(), 'p');
const std::string withoutTime = "<13> 127.0.0.1  drop 127.0.0.1 product: ; src: 198.51.100.9; s_port: ; dst: "
                                "; service: ; proto: unknown; "
                                "rule: ;";
const std::string login = "<13>Jan 02 03:05:00 127.0.0.1 02Jan2024 03:05:00 audit/Login 127.0.0.1 product: ; "
                          "src: ; s_port: ; dst: ; service: ; proto: ; rule: ;administrator: admin;";
const std::string logout =
    "<13>Jan 02 03:06:00 127.0.0.1 02Jan2024 03:06:00 audit/Logout 127.0.0.1 product: ; "
    "src: ; s_port: ; dst: ; service: ; proto: ; rule: ;administrator: admin;"
    "operation: Log Out;";
const std::string beforeDrop =
    "<13> 127.0.0.1  accept 127.0.0.1 product: ; src: 10.0.0.1; s_port: ; dst: ; service: ; proto: ; rule: ;";

// The lines of one log, in the order they arrived.
std::vector<std::string> OfLog(const std::vector<std::string> &lines, bool audit)
{
    std::vector<std::string> of;
    for (const std::string &line : lines)
        if ((line.find(" audit/") != std::string::npos) == audit)
            of.push_back(line);
    return of;
}

} // namespace

TEST(ForwardingTest, EveryRecordArrivesAsItsSyslogLine)
{
    SKIP_WITHOUT_RSYSLOGD();
    const struct {
        const char *name;
        const char *table;
        std::vector<std::string> options;
        std::vector<std::string> logLines;
        std::vector<std::string> auditLines;
        int filesEnded;
        bool lost; // the connection goes before the server ends the sessions
    } cases[] = {
        {"from the end", bothLogs, {}, {withoutTime}, {logout}, 2, false},
        {"from the start", bothLogs, {"-A"}, {everyType, fragmented, withoutTime}, {login, logout}, 2, false},
        {"dropped mid-record", droppedLogs, {"-A"}, {beforeDrop}, {}, 0, true},
    };
    for (const auto &c : cases) {
        TempDir dir;
        const int syslogPort = FreeUdpPort();
        SyslogServer syslog(dir, syslogPort);
        ASSERT_TRUE(syslog.Ready()) << "rsyslogd did not start; see " << dir.path() << "/rsyslogd.out";
        fakelea::FakeLogServer server(fakelea::table_from_text(c.table));
        dir.write("t.conf", "nexal_ip = 127.0.0.1\nnexal_port = " + std::to_string(server.port()) +
                                "\nsyslog_port = " + std::to_string(syslogPort) + "\n");
        std::vector<std::string> arguments{"-v", "-s", "t.conf"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());

        const Outcome outcome = RunDaemon(dir.path(), arguments, {"TZ=UTC"});
        // A connection lost before the server ended the sessions is a
        // failure: one line says so, and the status tells a supervisor.
        const std::string lost = "log server 127.0.0.1 port " + std::to_string(server.port()) +
                                 ": the connection was lost before the log server ended the session";
        EXPECT_EQ(outcome.status, c.lost ? 249 : 0) << c.name;
        EXPECT_EQ(outcome.err, c.lost ? "Connection to " + lost + "\n" : "") << c.name;
        // Both sessions end, after the end of their files when the server
        // ends them; then the loop has nothing left and returns.
        const std::string out = std::regex_replace(outcome.out, std::regex("0x[0-9a-f]+"), "P");
        const std::string ended = "LeaEndHandler: end handler has been called for session P.\n";
        const std::string closing = c.lost ? "Tarnwick terminated with exit code -7 (" + lost + ")\n" : "";
        EXPECT_TRUE(out.ends_with(ended + "Finished nexal_mainloop.\n" + closing)) << c.name << ":\n" << out;
        EXPECT_EQ(Count(out, ended), 2) << c.name;
        EXPECT_EQ(Count(out, "The log file has ended for session P.\n"), c.filesEnded) << c.name;

        const size_t total = c.logLines.size() + c.auditLines.size();
        WaitFor([&] { return ReadLines(syslog.Received()).size() >= total; });
        const std::vector<std::string> received = ReadLines(syslog.Received());
        EXPECT_EQ(received.size(), total) << c.name;
        EXPECT_EQ(OfLog(received, false), c.logLines) << c.name;
        EXPECT_EQ(OfLog(received, true), c.auditLines) << c.name;
    }
}
