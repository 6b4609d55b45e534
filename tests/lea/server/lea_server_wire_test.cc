// The library's LEA server serving the library's own client over loopback:
// session requests of every kind, suspend and resume, records in bursts,
// the end of the file and of the session, and filter requests.
#include <algorithm>

#include "lea/adaptor/lea_filter.h"
#include "lea/server/lea_loopback.h"
#include "lea/value/lea_value_ex.h"
#include "session/entity/nexal_entity_record.h"
#include "session/session/nexal_session_record.h"

namespace {

using ServerWireTest = LoopbackTest;

// Four requests go out in this order: a suspended read of fw.log from the start, record mode at
// position 5 of file 2, end mode on file 2, and an unknown file type 9. With eight records served,
// the record request should get 5, 6 and 7, the end request none, and the unknown type the whole
// file.
TEST_F(ServerWireTest, RequestsNameTheirFileAndPositionAndAreServedFromThere)
{
    serve(8);
    _NexalSession *suspended =
        named("start", lea_new_suspended_session(client, peer, 1, 0, "fw.log", LEA_AT_START));
    named("record", lea_new_session(client, peer, 3, 1, 2, LEA_AT_POS, 5));
    named("end", lea_new_session_e(client, peer, 0, 1, 2, LEA_AT_END));
    named("unknown", lea_new_session_e(client, peer, 0, 1, 9, LEA_AT_START));
    // Only three sessions can end here, because the suspended one is held until it is resumed
    // below.
    ASSERT_TRUE(run_until([this] { return count("end ") == 3; }));
    EXPECT_EQ(received("record"), numbers(5, 8));
    EXPECT_EQ(received("end"), std::vector<int>{});
    EXPECT_EQ(received("unknown"), numbers(0, 8));
    EXPECT_EQ(received("start"), std::vector<int>{}) << "a suspended session waits for its resume";
    // The eof event names fw.log with file id 2, although the record request sent no name.
    EXPECT_EQ(count("eof record fw.log#2"), 1);
    lea_session_resume(suspended);
    ASSERT_TRUE(run_until([this] { return count("end start") == 1; }));
    EXPECT_EQ(received("start"), numbers(0, 8));
    EXPECT_EQ(count("eof start fw.log#0"), 1);

    struct Expected {
        int mode, file_type;
        const char *name;
        int file_id, position, record;
    } expected[] = {
        {1, 0, "fw.log", 0, 0, 0},
        {3, 1, "(null)", 2, 2, 5},
        {1, 2, "(null)", 0, 1, 0},
        {1, 9, "(null)", 0, 0, 0},
    };
    // Requests are kept in the order they arrived, so the suspended request is first even though
    // it is served last.
    ASSERT_EQ(requests.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Request &r = requests[i];
        EXPECT_EQ(r.mode, expected[i].mode) << i;
        EXPECT_EQ(r.file_type, expected[i].file_type) << i;
        EXPECT_EQ(r.name, expected[i].name) << i;
        EXPECT_EQ(r.file_id, expected[i].file_id) << i;
        EXPECT_EQ(r.position, expected[i].position) << i;
        EXPECT_EQ(r.record, expected[i].record) << i;
    }
}

// The request is built by hand to match an older client, so it goes out without the suspend flag
// the newer calls add.
TEST_F(ServerWireTest, AClientOfTheOlderKindIsServedAtOnce)
{
    serve(3);
    // Its request ends after the position: no suspend flag.
    _NexalSession *old = named("old", nexal_new_session(client, peer, NEXAL_COMM_ANY));
    char buffer[64];
    _NexalDatagram dg;
    // The 64-byte buffer holds the whole body: two integers, a short name and a position.
    dg_init(&dg, old, NEXAL_LEA_INIT, buffer, sizeof buffer);
    dg_printf(&dg, "dd s d", 1, 0, "fw.log", LEA_AT_START);
    ASSERT_EQ(nexal_send_datagram(old, &dg), 0);
    // Keeping the session open after eof lets the log tracking and collected-files offers below be
    // checked against a live session.
    end_at_eof = false;
    ASSERT_TRUE(run_until([this] { return count("eof old") == 1; }));
    EXPECT_EQ(received("old"), numbers(0, 3));
    // It takes neither log tracking nor collected log files.
    lea_acknowledge_logtrack_send(server);
    lea_acknowledge_coll_logfiles_ent(server);
    // Five turns give any request the offers might cause time to reach the client; both counts
    // stay 0.
    for (int i = 0; i < 5; ++i)
        turn();
    EXPECT_EQ(count("logtrack request"), 0);
    EXPECT_EQ(count("collected request"), 0);
}

TEST_F(ServerWireTest, SuspendStopsTheRecordsAndResumeGoesOn)
{
    serve(300);
    // With released at 10, the test can wait for exactly ten records and suspend well before the
    // 300th.
    released = 10;
    _NexalSession *log = named("log", lea_new_session(client, peer, 1, 0, "fw.log", LEA_AT_START));
    ASSERT_TRUE(run_until([this] { return received("log").size() == 10; }));
    lea_session_suspend(log);
    ASSERT_TRUE(run_until([this] { return count("suspended log") == 1; }));
    // Lifting the cap means any record that arrives during the 200-turn wait could only have
    // ignored the suspend.
    released = INT_MAX;
    EXPECT_FALSE(run_until([this] { return received("log").size() > 10; }, 200))
        << "suspended: nothing comes";
    lea_session_resume(log);
    ASSERT_TRUE(run_until([this] { return count("end log") == 1; }));
    EXPECT_EQ(count("resumed log"), 1);
    // Across the suspend and resume, no record is lost or repeated, and the order holds.
    EXPECT_EQ(received("log"), numbers(0, 300)) << "every record once, in order";
}

TEST_F(ServerWireTest, BurstsFollowTheDrainedConnection)
{
    // A thousand records is far more than the 51 of one burst, so the file completes only if
    // further bursts follow as the connection drains.
    serve(1000);
    named("log", lea_new_session(client, peer, 1, 0, "fw.log", LEA_AT_START));
    ASSERT_TRUE(run_until([this] { return count("end log") == 1 && count("server end") == 1; }));
    EXPECT_EQ(received("log"), numbers(0, 1000));
    EXPECT_EQ(count("eof log fw.log#0"), 1);
    EXPECT_EQ(count("server end"), 1);
}

TEST_F(ServerWireTest, WithoutItsOpaqueASessionGetsOneBurst)
{
    serve(200);
    // Without its opaque the session stops after the first burst: records 0 to 50, 51 in all, and
    // nothing more in 300 turns.
    set_opaque = false;
    named("log", lea_new_session(client, peer, 1, 0, "fw.log", LEA_AT_START));
    EXPECT_FALSE(run_until([this] { return received("log").size() > 51; }, 300));
    EXPECT_EQ(received("log"), numbers(0, 51));
}

TEST_F(ServerWireTest, TheServerEndsTheSessionAfterTheEndOfTheFile)
{
    serve(3);
    named("log", lea_new_session(client, peer, 1, 0, "fw.adtlog", LEA_AT_START));
    ASSERT_TRUE(run_until([this] { return count("end log") == 1 && count("server end") == 1; }));
    auto eof = std::find(events.begin(), events.end(), "eof log fw.adtlog#0");
    ASSERT_NE(eof, events.end());
    // With three records, the last one is record 2, and eof must come straight after it.
    EXPECT_EQ(*(eof - 1), "record log 2");
    auto end = std::find_if(events.begin(), events.end(),
                            [](const std::string &e) { return e.rfind("end log ", 0) == 0; });
    // The substring from offset 8 skips "end log " (eight characters) and leaves the end reason.
    int reason = std::stoi(end->substr(8));
    EXPECT_TRUE(reason == PEER_ENDED || reason == END_BY_APPLICATION) << reason;
}

TEST_F(ServerWireTest, ARefusedRequestEndsTheSession)
{
    serve(3);
    // A nonzero request result refuses the request: the session ends before any record is sent.
    request_result = 5;
    named("log", lea_new_session(client, peer, 1, 0, "fw.log", LEA_AT_START));
    ASSERT_TRUE(run_until([this] { return count("end log") == 1; }));
    EXPECT_EQ(received("log"), std::vector<int>{});
}

// A rulebase of one rule: the attribute equals an integer.
static nexal_filter_rulebase *equals_rulebase(const char *name, int value)
{
    // The value is set as type 5 with the integer; the predicate compares the named attribute for
    // equality.
    lea_value_ex *v = lea_value_ex_create();
    lea_value_ex_set(v, 5, value);
    nexal_filter_predicate *predicate = lea_filter_predicate_create(name, -1, 0, NEXAL_FILTER_PRED_EQUALS, v);
    nexal_filter_rule *rule = lea_filter_rule_create(0);
    lea_filter_rule_add_predicate(rule, predicate);
    nexal_filter_rulebase *rulebase = lea_filter_rulebase_create();
    lea_filter_rulebase_add_rule(rulebase, rule);
    // The rule, predicate and value are destroyed once added, so the returned rulebase is the only
    // object the caller frees.
    lea_filter_rule_destroy(rule);
    lea_filter_predicate_destroy(predicate);
    lea_value_ex_destroy(v);
    return rulebase;
}

TEST_F(ServerWireTest, FiltersAreRegisteredAndWithdrawn)
{
    serve(1);
    end_at_eof = false;
    _NexalSession *log = named("log", lea_new_session(client, peer, 1, 0, "fw.log", LEA_AT_START));
    nexal_filter_rulebase *rulebase = equals_rulebase("number", 0);
    int id = 0;
    ASSERT_EQ(lea_filter_rulebase_register(log, rulebase, &id), 0);
    // The rulebase is freed right after registering, so the request must not depend on it
    // afterwards.
    nexal_filter_rulebase_destroy(rulebase);
    // The first filter registered on a session gets id 1.
    EXPECT_EQ(id, 1);
    ASSERT_TRUE(run_until([this] { return count("filter answer") == 1; }));
    ASSERT_EQ(lea_filter_rulebase_unregister(log, id), 0);
    ASSERT_TRUE(run_until([this] { return count("filter answer") == 2; }));
    // The server sees a registration (0) for id 1 that carries the rulebase, and then a withdrawal
    // (1) of the same id.
    EXPECT_EQ(count("filter request 0 1 rulebase"), 1);
    EXPECT_EQ(count("filter request 1 1"), 1);
    // The two answers differ only in the third field, 0 for the registration and 1 for the
    // withdrawal, and both have result 0.
    EXPECT_EQ(count("filter answer log 1 0 0"), 1);
    EXPECT_EQ(count("filter answer log 1 1 0"), 1);
}

TEST_F(ServerWireTest, ARefusedFilterKeepsTheSession)
{
    serve(1);
    end_at_eof = false;
    // The filter handler answers every request with 5.
    filter_result = 5;
    _NexalSession *log = named("log", lea_new_session(client, peer, 1, 0, "fw.log", LEA_AT_START));
    nexal_filter_rulebase *rulebase = equals_rulebase("number", 0);
    int id = 0;
    ASSERT_EQ(lea_filter_rulebase_register(log, rulebase, &id), 0);
    nexal_filter_rulebase_destroy(rulebase);
    ASSERT_TRUE(run_until([this] { return count("filter answer") == 1; }));
    EXPECT_EQ(count("filter answer log 1 0 5"), 1);
    // The session goes on: a later request is answered too.
    ASSERT_EQ(lea_filter_rulebase_unregister(log, id), 0);
    // Waiting on either event makes a wrongly ended session fail here at once rather than time
    // out.
    ASSERT_TRUE(run_until([this] { return count("filter answer") == 2 || count("end log") == 1; }));
    EXPECT_EQ(count("filter answer log 1 1 5"), 1);
    EXPECT_EQ(count("end log"), 0);
}

TEST_F(ServerWireTest, AServerWithoutFiltersAnswersEachRequestAsItCame)
{
    serve(1);
    end_at_eof = false;
    // Hooks are indexed from the request handler, so this clears the filter handler's slot.
    server->type_hooks[LEA_SERVER_FILTER_HANDLER - LEA_SERVER_REQUEST_HANDLER] = nullptr;
    _NexalSession *log = named("log", lea_new_session(client, peer, 1, 0, "fw.log", LEA_AT_START));
    nexal_filter_rulebase *rulebase = equals_rulebase("number", 0);
    int first = 0, second = 0;
    ASSERT_EQ(lea_filter_rulebase_register(log, rulebase, &first), 0);
    // The same rulebase is registered twice and gets ids 1 and 2; it is freed only after both
    // registrations.
    ASSERT_EQ(lea_filter_rulebase_register(log, rulebase, &second), 0);
    ASSERT_EQ(lea_filter_rulebase_unregister(log, first), 0);
    nexal_filter_rulebase_destroy(rulebase);
    ASSERT_TRUE(run_until([this] { return count("filter answer") == 3; }));
    // With no handler, each request is answered with result 1, one answer per request, keeping its
    // id and its kind.
    EXPECT_EQ(count("filter answer log 1 0 1"), 1);
    EXPECT_EQ(count("filter answer log 2 0 1"), 1);
    EXPECT_EQ(count("filter answer log 1 1 1"), 1);
}

} // namespace
