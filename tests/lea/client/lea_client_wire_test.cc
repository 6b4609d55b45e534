// The client against the fake log server over loopback: sessions on both
// logs from either end, every value type, suspend and resume, log switch,
// fragmented records, filter answers, and the ends a server gives.
#include <arpa/inet.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "base/util/timeutil.h"
#include "crypto/rand/internal/rand_test_seam.h"
#include "lea/client/lea_client_harness.h"
#include "lea/filter/nexal_filter_dg.h"
#include "runtime/loop/events.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/session/nexal_session.h"
#include "session/timer/nexal_timer.h"
#include "support/fake_log_server.h"
#include "support/loop_turn.h"
#include "support/temp_dir.h"

namespace {

// Each field line gives the attribute id, the value type, a dictionary id (-1 for none) and the
// value, as LOG_LINES shows: "field 1 1 1 0" resolves through dictionary 1 to action=accept, while
// "field 1 1 1 7" has no entry 7 and prints as action=7. A session opened at the end gets only the
// records after mark-end, as FromTheEndOnlyLaterRecordsArrive expects.
const char *const TWO_LOGS = R"(
log fw.log 1
dict 0 9 1
entry 0 time
entry 1 action
entry 2 orig
entry 3 src
entry 4 service
entry 5 proto
entry 6 i/f_name
entry 7 rule
entry 8 flags
entry 9 elapsed
entry 10 uuid
entry 11 src6
entry 12 product
entry 13 len
entry 14 hex
entry 15 peer_attr
entry 16 tos
entry 17 code
entry 18 obj
entry 19 direction
dict 1 1 0
entry 0 accept
entry 1 drop
dict 2 2 0
entry 0 lo
entry 1 eth0
dict 3 10 1
entry 80 http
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
dict 7 8 1
entry 192.0.2.1 gateway
dict 8 3 0
entry 0 first
record
field 0 13 -1 1704164645
field 1 1 1 0
field 2 8 7 192.0.2.1
field 3 8 7 10.0.0.1
field 4 10 3 80
field 5 7 -1 6
field 6 2 2 1
field 7 5 -1 3
field 8 15 4 10
field 9 16 -1 90061
field 10 24 -1 <1,2,3,ff>
field 11 25 -1 2001:db8::1
field 12 14 -1 Example Gateway 7
field 13 17 -1 1500
field 14 12 -1 255
field 15 9 0 3
field 16 6 5 1
field 17 11 -1 8080
field 18 20 -1 object text
field 19 4 6 -2
record
field 0 13 -1 1704164646
field 1 1 1 1
field 3 8 -1 0.0.0.0
field 2 8 -1 0.0.0.0
field 5 7 -1 50
field 8 15 4 0
field 13 3 8 0
mark-end
record
field 1 1 1 7
field 3 8 7 198.51.100.9
log fw.adtlog 2
dict 0 9 1
entry 0 time
entry 1 action
entry 2 administrator
record
field 0 13 -1 1704164700
field 1 14 -1 Login
field 2 14 -1 admin
mark-end
record
field 1 14 -1 Logout
field 2 14 -1 admin
)";

// The lines on_record should build for fw.log, in order. Time 1704164645 prints as 2Jan2024
// 3:04:05 only because SetUp sets TZ to UTC, elapsed 90061 seconds prints as 25:01:01 (90000 s is
// 25 hours, plus 61 s), and flags 10 (binary 1010) joins entries 1 and 3 of dictionary 4 as
// syn,ack.
const char *const LOG_LINES[] = {
    "log 0: time= 2Jan2024  3:04:05|action=accept|orig=gateway|src=10.0.0.1|service=http|proto=tcp|"
    "i/f_name=eth0|rule=3|flags=syn,ack|elapsed=25:01:01|uuid=<00000001,00000002,00000003,000000ff>|"
    "src6=2001:db8::1|product=Example Gateway 7|len=1500|hex=ff|peer_attr=src|tos=high|code=8080|"
    "obj=(null)|direction=both",
    ("log 1: time= 2Jan2024  "
     "3:04:06|action=drop|src=0.0.0.0|orig=localhost|proto=50|flags=<invalid>|len=first"),
    "log 2: action=7|src=198.51.100.9",
};
// fw.adtlog has its own dictionary 0 with three names, so its records resolve names apart from
// fw.log's.
const char *const AUDIT_LINES[] = {
    "audit 0: time= 2Jan2024  3:05:00|action=Login|administrator=admin",
    "audit 1: action=Logout|administrator=admin",
};

// Runs a real client entity against the fake server over loopback. The handlers are static C
// callbacks, so they reach the running test through current_ and turn each callback into one
// string in events, which the tests then match by prefix.
class WireClientTest : public LeaTest {
protected:
    void SetUp() override
    {
        LeaTest::SetUp();
        // Set before any entity exists, since every handler reads current_ and would dereference
        // null otherwise.
        current_ = this;
        // NEXALDIR points at this test's own temporary directory, so nothing is read from or
        // written to a shared one.
        setenv("NEXALDIR", dir.path().c_str(), 1);
        hvprng__forget_state_file();
        // log_fulldate and TZ are process-wide; they are saved here and put back in TearDown so
        // other tests see them unchanged.
        saved_fulldate_ = log_fulldate;
        const char *tz = getenv("TZ");
        // An unset TZ and an empty one differ, so both the flag and the text are kept.
        had_tz_ = tz != nullptr;
        saved_tz_ = tz ? tz : "";
        setenv("TZ", "UTC", 1);
        // tzset makes the new TZ take effect for the time texts compared in LOG_LINES.
        tzset();
        env = nexal_init(0);
        // A fatal failure in SetUp skips the test body, so no test runs without an environment.
        ASSERT_NE(env, nullptr);
    }
    void TearDown() override
    {
        // The entities go before the environment that holds them.
        nexal_destroy_entity(client);
        nexal_destroy_entity(server);
        // The ended connections are torn down on the next turns.
        for (int i = 0; i < 3; ++i)
            turn();
        // Destroyed only after the turns above, which need the environment's loop.
        nexal_env_destroy(env);
        // fake stays null when a test never called serve.
        if (fake)
            fake->stop();
        // Puts back the default SIGPIPE action for the tests that follow.
        signal(SIGPIPE, SIG_DFL);
        unsetenv("NEXALDIR");
        hvprng__forget_state_file();
        log_fulldate = saved_fulldate_;
        // Restores TZ exactly as found: set to its old text, or unset if it was unset.
        if (had_tz_)
            setenv("TZ", saved_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        // Cleared so a stray callback after the test cannot reach a destroyed fixture.
        current_ = nullptr;
        LeaTest::TearDown();
    }

    // Serves the table and makes the client and the server's entities.
    void serve(const char *table)
    {
        // The fake must exist before the server entity, which takes its port.
        fake = std::make_unique<fakelea::FakeLogServer>(fakelea::table_from_text(table));
        // The option list is pairs of a key and a value, ended by 0; every handler the tests
        // observe is registered here.
        client = nexal_init_entity(env, LEA_CLIENT, NEXAL_SESSION_START_HANDLER, on_start,
                                   NEXAL_SESSION_END_HANDLER, on_end, LEA_RECORD_HANDLER, on_record,
                                   LEA_DICT_HANDLER, on_dict, LEA_EOF_HANDLER, on_eof, LEA_SWITCH_HANDLER,
                                   on_switch, LEA_SUSPEND_HANDLER, on_suspended, LEA_RESUME_HANDLER,
                                   on_resumed, LEA_FILTER_ACK_HANDLER, on_filter, 0);
        // Address and port are given in network order; the port is passed as int because it goes
        // through the varargs list.
        server = nexal_init_entity(env, LEA_SERVER, NEXAL_ENTITY_NAME, "lea_server", NEXAL_SERVER_IP,
                                   htonl(INADDR_LOOPBACK), NEXAL_SERVER_PORT,
                                   static_cast<int>(htons(fake->port())), 0);
        ASSERT_NE(client, nullptr);
        ASSERT_NE(server, nullptr);
    }
    // The application's way: both logs suspended from a position, then
    // resumed.
    void open_both(int position)
    {
        // Mode 1 and file type 0 with a name; BothLogsFromTheStart checks that these reach the
        // server as such, with suspend set to 1.
        log = lea_new_suspended_session(client, server, 1, 0, "fw.log", position);
        audit = lea_new_suspended_session(client, server, 1, 0, "fw.adtlog", position);
        ASSERT_NE(log, nullptr);
        ASSERT_NE(audit, nullptr);
        // Each resume gives one "resumed" event and one RESUME request to the server.
        lea_session_resume(log);
        lea_session_resume(audit);
    }

    void turn() { turn_loop_briefly(env->t_env); }
    // The condition is checked before each turn, so one already true returns at once without
    // turning. Returns false after ms milliseconds (30 s by default); a short wait such as 100 ms
    // can therefore show that something does not happen.
    bool run_until(const std::function<bool()> &cond, int ms = 30000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            turn();
        }
        return true;
    }
    // rfind with position 0 tests for a prefix, so "dict log " counts every dictionary of the log
    // session, while "dict log 8" counts only the last one.
    int count(const std::string &prefix) const
    {
        int n = 0;
        for (const std::string &e : events)
            n += e.rfind(prefix, 0) == 0;
        return n;
    }
    // Only record lines start with a session's name followed by a space and contain a colon; every
    // other event starts with its kind, such as "eof" or "dict".
    std::vector<std::string> records_of(const std::string &who) const
    {
        std::vector<std::string> out;
        for (const std::string &e : events)
            if (e.rfind(who + " ", 0) == 0 && e.find(':') != std::string::npos)
                out.push_back(e);
        return out;
    }

    TempDir dir;
    _NexalEnv *env = nullptr;
    _NexalEntity *client = nullptr;
    _NexalEntity *server = nullptr;
    _NexalSession *log = nullptr;
    _NexalSession *audit = nullptr;
    std::unique_ptr<fakelea::FakeLogServer> fake;
    std::vector<std::string> events;
    // When set, it runs after each record has been noted, with the raw record, so a test can look
    // at values before they are cut to text.
    std::function<void(_NexalSession *, lea_record_type *)> after_record;

private:
    // Sessions other than the fixture's log and audit show as "other".
    static std::string who(_NexalSession *session)
    {
        return session == current_->log ? "log" : session == current_->audit ? "audit" : "other";
    }
    // Gives, for example, "fw.log#1" from the table's "log fw.log 1", or "(none)" when the session
    // has no log file descriptor.
    static std::string file_of(_NexalSession *session)
    {
        lea_logdesc *desc = lea_get_logfile_desc(session);
        return desc ? std::string(desc->file_name) + "#" + std::to_string(desc->file_id) : "(none)";
    }
    // Returns 0 so that each handler built on it reports success and the session goes on.
    static int note(const std::string &event)
    {
        current_->events.push_back(event);
        return 0;
    }
    // Each record as a line of its fields' names and texts.
    static int on_record(_NexalSession *session, lea_record_type *record, int32_t *)
    {
        std::string line = who(session) + " " + std::to_string(lea_get_record_pos(session)) + ":";
        for (int i = 0; i < record->count; ++i) {
            const char *name = lea_attr_name(session, record->fields[i].attr_id);
            const char *text = lea_resolve_field(session, record->fields[i]);
            line += std::string(i ? "|" : " ") + (name ? name : "(null)") + "=" + (text ? text : "(null)");
        }
        note(line);
        if (current_->after_record)
            current_->after_record(session, record);
        return 0;
    }
    // Only the dictionary id is recorded; type and count are checked in lea_dict_test.
    static int on_dict(_NexalSession *session, int id, int, int)
    {
        return note("dict " + who(session) + " " + std::to_string(id));
    }
    static int on_eof(_NexalSession *session) { return note("eof " + who(session) + " " + file_of(session)); }
    // The file is read after the switch, so the event names the new file, such as fw.log.1#7.
    static int on_switch(_NexalSession *session)
    {
        return note("switch " + who(session) + " " + file_of(session));
    }
    static int on_suspended(_NexalSession *session) { return note("suspended " + who(session)); }
    static int on_resumed(_NexalSession *session) { return note("resumed " + who(session)); }
    // For example, an unregister of rulebase 12 answered with result 0 gives "filter log 12 1 0".
    static int on_filter(_NexalSession *session, int id, int action, int result)
    {
        return note("filter " + who(session) + " " + std::to_string(id) + " " + std::to_string(action) + " " +
                    std::to_string(result));
    }
    static int on_start(_NexalSession *) { return note("start"); }
    // The reason is kept as a number so tests can compare it with PEER_ENDED, END_BY_APPLICATION
    // or COMM_IS_DEAD.
    static int on_end(_NexalSession *session)
    {
        return note("end " + who(session) + " " + std::to_string(nexal_session_end_reason(session)));
    }

    // One fixture at a time, which the static handlers depend on.
    static inline WireClientTest *current_ = nullptr;
    int saved_fulldate_ = 0;
    std::string saved_tz_;
    bool had_tz_ = false;
};

// Both sessions are opened suspended at the start and then resumed, so every record of both logs
// arrives and each is resolved through its own dictionaries.
TEST_F(WireClientTest, BothLogsFromTheStartCarryEveryValueType)
{
    serve(TWO_LOGS);
    open_both(LEA_AT_START);
    ASSERT_TRUE(run_until([this] { return count("eof ") == 2; }));
    EXPECT_EQ(records_of("log"), std::vector<std::string>(std::begin(LOG_LINES), std::end(LOG_LINES)));
    EXPECT_EQ(records_of("audit"), std::vector<std::string>(std::begin(AUDIT_LINES), std::end(AUDIT_LINES)));
    EXPECT_EQ(count("start"), 2);
    // fw.log's table defines dictionaries 0 to 8, one event each; fw.adtlog defines only
    // dictionary 0.
    EXPECT_EQ(count("dict log "), 9);
    EXPECT_EQ(count("dict audit "), 1);
    EXPECT_EQ(count("resumed "), 2);
    EXPECT_EQ(count("eof log fw.log#1"), 1);
    EXPECT_EQ(count("eof audit fw.adtlog#2"), 1);
    // The fake keeps the requests in arrival order: fw.log's session is opened first.
    std::vector<fakelea::Request> requests = fake->requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const fakelea::Request &r : requests) {
        EXPECT_EQ(r.mode, 1);
        EXPECT_EQ(r.file_type, 0);
        EXPECT_EQ(r.position, 0);
        EXPECT_EQ(r.suspend, 1);
    }
    EXPECT_EQ(requests[0].name, "fw.log");
    EXPECT_EQ(requests[1].name, "fw.adtlog");
    EXPECT_EQ(fake->accepted(), 1) << "both sessions share one connection";
}

// LEA_AT_END reaches the server as position 1 and yields only the records after each log's
// mark-end.
TEST_F(WireClientTest, FromTheEndOnlyLaterRecordsArrive)
{
    serve(TWO_LOGS);
    open_both(LEA_AT_END);
    ASSERT_TRUE(run_until([this] { return count("eof ") == 2; }));
    EXPECT_EQ(records_of("log"), std::vector<std::string>{LOG_LINES[2]});
    EXPECT_EQ(records_of("audit"), std::vector<std::string>{AUDIT_LINES[1]});
    EXPECT_EQ(fake->requests()[0].position, 1);
}

// Shows how the session calls map onto the request fields: LEA_AT_POS with record 1 goes out as
// position 2 and record 1, and the log session reads from its second record on.
TEST_F(WireClientTest, SessionRequestsNameTheFileAndPositionAsAsked)
{
    serve(TWO_LOGS);
    // By file id from record 1, resumed from the start; then a file type
    // that names no file, at its end.
    log = lea_new_session(client, server, 3, 1, 1, LEA_AT_POS, 1);
    audit = lea_new_session_e(client, server, 0, 1, 2, LEA_AT_END);
    ASSERT_NE(log, nullptr);
    ASSERT_NE(audit, nullptr);
    // Each of these bad calls (null name, negative position, negative file id, negative record,
    // null client entity) returns null; the two requests counted below show that none of them
    // reached the server.
    EXPECT_EQ(lea_new_session(client, server, 1, 0, nullptr, 0), nullptr);
    EXPECT_EQ(lea_new_session(client, server, 1, 0, "fw.log", -1), nullptr);
    EXPECT_EQ(lea_new_session(client, server, 1, 1, -5, 0), nullptr);
    EXPECT_EQ(lea_new_session(client, server, 1, 0, "fw.log", LEA_AT_POS, -1), nullptr);
    EXPECT_EQ(lea_new_session(nullptr, server, 1, 0, "fw.log", 0), nullptr);
    ASSERT_TRUE(run_until([this] { return count("eof ") == 2; }));
    EXPECT_EQ(records_of("log"), (std::vector<std::string>{LOG_LINES[1], LOG_LINES[2]}));
    // No file named: the server's first log, from its end.
    EXPECT_EQ(records_of("audit"), std::vector<std::string>{"audit 2: action=7|src=198.51.100.9"});
    std::vector<fakelea::Request> requests = fake->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].mode, 3);
    EXPECT_EQ(requests[0].file_type, 1);
    EXPECT_EQ(requests[0].file_id, 1);
    EXPECT_EQ(requests[0].position, 2);
    EXPECT_EQ(requests[0].record, 1);
    EXPECT_EQ(requests[0].suspend, 0);
    EXPECT_EQ(requests[1].file_type, 2);
    EXPECT_EQ(requests[1].position, 1);
    EXPECT_EQ(requests[1].suspend, 0);
    EXPECT_EQ(count("resumed "), 0);
}

// Each file type is opened the way its case says: by name, by file id 2, or with neither, and the
// server must see exactly that.
TEST_F(WireClientTest, EveryFileTypeNamesItsFileItsWay)
{
    serve(TWO_LOGS);
    struct Case {
        uint32_t file_type;
        const char *name; // null: the file type takes an id, or nothing
        bool by_id;
    } cases[] = {
        {7, "fw.adtlog", false},      {8, "fw.log", false},          {103, "fw.log", false},
        {104, "fw.log", false},       {0x80000002, "fw.log", false}, {0x80000105, "fw.log", false},
        {4, nullptr, true},           {100, nullptr, true},          {0x80000112, nullptr, true},
        {0x80000115, nullptr, true},  {3, nullptr, false},           {0x80000122, nullptr, false},
        {0x80000106, nullptr, false}, {0x80000001, nullptr, false},
    };
    for (const Case &c : cases) {
        // The variadic session call takes an int, so types such as 0x80000002 become negative here
        // and are compared again as uint32_t below.
        auto type = static_cast<int>(c.file_type);
        _NexalSession *session = c.name    ? lea_new_session_e(client, server, 1, 1, type, c.name, LEA_AT_END)
                                 : c.by_id ? lea_new_session_e(client, server, 1, 1, type, 2, LEA_AT_END)
                                           : lea_new_session_e(client, server, 1, 1, type, LEA_AT_END);
        ASSERT_NE(session, nullptr) << c.file_type;
    }
    size_t n = std::size(cases);
    // Waits for every request, then compares them by index, which holds only while the fake keeps
    // them in the order they were sent.
    ASSERT_TRUE(run_until([this, n] { return fake->requests().size() == n; }));
    std::vector<fakelea::Request> requests = fake->requests();
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(static_cast<uint32_t>(requests[i].file_type), cases[i].file_type);
        EXPECT_EQ(requests[i].name, cases[i].name ? cases[i].name : "") << cases[i].file_type;
        EXPECT_EQ(requests[i].file_id, cases[i].by_id ? 2 : 0) << cases[i].file_type;
        EXPECT_EQ(requests[i].position, 1) << cases[i].file_type;
        EXPECT_EQ(requests[i].suspend, 1) << cases[i].file_type;
    }
}

const char *const STREAM = R"(
log fw.log 1
dict 0 9 1
entry 0 n
record
field 0 5 -1 1
record
field 0 5 -1 2
switch fw.log.1 7
repeat 500
end
log fw.adtlog 2
record
fill 0 14 -1 70000 x
record
field 0 5 -1 3
end drop
)";

// A suspended session still gets its dictionaries, but records wait for lea_session_resume;
// suspend and resume each reach the server as their own request.
TEST_F(WireClientTest, SuspendedSessionsWaitForResume)
{
    serve(TWO_LOGS);
    log = lea_new_suspended_session(client, server, 1, 0, "fw.log", LEA_AT_START);
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(run_until([this] { return count("dict log 8") == 1; }));
    // Records would follow the dictionaries at once; none comes.
    ASSERT_FALSE(run_until([this] { return !records_of("log").empty(); }, 100));
    lea_session_resume(log);
    ASSERT_TRUE(run_until([this] { return count("eof log") == 1; }));
    EXPECT_EQ(records_of("log").size(), 3u);
    lea_session_suspend(log);
    ASSERT_TRUE(run_until([this] { return count("suspended log") == 1; }));
    lea_session_resume(log);
    ASSERT_TRUE(run_until([this] { return count("resumed log") == 2; }));
    // Only received types from 0x400 up are kept, so the check covers the LEA requests and nothing
    // else.
    std::vector<uint16_t> requests;
    for (const fakelea::Received &r : fake->received())
        if (r.type >= 0x400)
            requests.push_back(r.type);
    EXPECT_EQ(requests,
              (std::vector<uint16_t>{NEXAL_LEA_INIT, NEXAL_LEA_RESUME, NEXAL_LEA_SUSP, NEXAL_LEA_RESUME}));
}

// The log switch is announced once, in its place between records, and the session then reaches eof
// on the new file and ends.
TEST_F(WireClientTest, ALogSwitchAndTheEndOfTheSessionAreHeard)
{
    serve(STREAM);
    log = lea_new_session(client, server, 1, 0, "fw.log", LEA_AT_START);
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(run_until([this] { return count("end log") == 1; }));
    // The switch comes after the second record of the table, once.
    ASSERT_EQ(count("switch log fw.log.1#7"), 1);
    size_t at = 0;
    // Finds the switch event; the count above guarantees it exists, so the loop stays in bounds.
    while (events[at].rfind("switch", 0) != 0)
        ++at;
    EXPECT_EQ(events[at - 1], "log 1: n=2");
    EXPECT_EQ(events[at + 1], "log 2: n=1");
    EXPECT_EQ(count("eof log fw.log.1#7"), 1);
    EXPECT_EQ(events.back().rfind("end log ", 0), 0u);
    // substr(8) skips "end log ", which is eight characters, leaving the reason number.
    int reason = std::stoi(events.back().substr(8));
    EXPECT_TRUE(reason == PEER_ENDED || reason == END_BY_APPLICATION) << reason;
    // The server called its connection idle, so the client closes it.
    ASSERT_TRUE(run_until([this] { return fake->closed() == 1; }));
}

// A 70000-character text cannot fit in one datagram, yet the handler sees the whole value; the
// text form made by lea_resolve_field is cut instead.
TEST_F(WireClientTest, AFragmentedRecordArrivesWholeAndADropEndsTheSession)
{
    serve(STREAM);
    size_t text_length = 0;
    // Measures the raw value because the resolved text in events is cut.
    after_record = [&text_length](_NexalSession *, lea_record_type *record) {
        if (record->fields[0].value_type == 14)
            text_length = strlen(record->fields[0].value.text);
    };
    audit = lea_new_session(client, server, 1, 0, "fw.adtlog", LEA_AT_START);
    ASSERT_NE(audit, nullptr);
    ASSERT_TRUE(run_until([this] { return count("end audit") == 1; }));
    EXPECT_EQ(text_length, 70000u);
    std::vector<std::string> records = records_of("audit");
    ASSERT_EQ(records.size(), 2u);
    // The audit log in STREAM has no dictionary 0, so the name is (null); the line is the
    // 16-character prefix "audit 0: (null)=" plus 16383 characters of text.
    EXPECT_EQ(records[0].size(), std::string("audit 0: (null)=").size() + 16383) << "cut to the text buffer";
    EXPECT_EQ(records[1], "audit 1: (null)=3");
    EXPECT_EQ(count("eof audit fw.adtlog#2"), 1);
    // The double space is part of the text the client logs.
    EXPECT_TRUE(logged("client:  got DROP session"));
}

// The fake drops the connection after the audit log's second record, so both sessions sharing that
// connection end with COMM_IS_DEAD and the audit session never reaches eof.
TEST_F(WireClientTest, ADroppedConnectionEndsBothSessions)
{
    // The audit log's stream is cut in the middle of a third record.
    serve((std::string(TWO_LOGS) + "drop\nrecord\nfield 1 14 -1 cut\n").c_str());
    open_both(LEA_AT_START);
    ASSERT_TRUE(run_until([this] { return count("end ") == 2; }));
    EXPECT_EQ(count("end log " + std::to_string(COMM_IS_DEAD)), 1);
    EXPECT_EQ(count("end audit " + std::to_string(COMM_IS_DEAD)), 1);
    EXPECT_EQ(records_of("log").size(), 3u);
    EXPECT_EQ(records_of("audit"), std::vector<std::string>(std::begin(AUDIT_LINES), std::end(AUDIT_LINES)));
    EXPECT_EQ(count("eof audit"), 0);
}

// A filter request is written by hand into a 64-byte stack buffer for the log session; the
// server's answer must reach LEA_FILTER_ACK_HANDLER with the rulebase id, action and result.
TEST_F(WireClientTest, FilterAnswersReachTheirHandler)
{
    serve(TWO_LOGS);
    log = lea_new_session(client, server, 1, 0, "fw.log", LEA_AT_END);
    ASSERT_NE(log, nullptr);
    char buffer[64];
    _NexalDatagram dg;
    dg_init(&dg, log, NEXAL_LEA_FILTER, buffer, sizeof buffer);
    ASSERT_EQ(nexal_filter_rulebase_unregister(&dg, 12), 0);
    ASSERT_EQ(nexal_send_datagram(log, &dg), 0);
    ASSERT_TRUE(run_until([this] { return count("filter log") == 1; }));
    EXPECT_EQ(count("filter log 12 1 0"), 1);
}

} // namespace
