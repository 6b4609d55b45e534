// The server side without a connection: the record pump's bursts, the
// notifications that drive the pump and the application's handlers, and
// the reading of a session request.
#include <vector>

#include "lea/server/lea_server_harness.h"

namespace {

// The handlers here are plain functions, so their script and counts live in the global calls,
// which SetUp and each table row reset.
struct Calls {
    std::vector<int> results; // what the send handler returns, the last one repeated
    int sends = 0;
    int logtrack = 0;
    int collected = 0;
};
Calls calls;

int send_one(_NexalSession *)
{
    // With results {3, 3, 1, 0} the calls answer 3, 3, 1 and 0, and a fifth call 0 again; sends
    // counts every call.
    size_t at = static_cast<size_t>(calls.sends++);
    return calls.results[at < calls.results.size() ? at : calls.results.size() - 1];
}

int on_logtrack(_NexalSession *)
{
    ++calls.logtrack;
    // A value no other handler returns, so the event handler's result can be seen to come from
    // this one.
    return 7;
}

int on_collected(_NexalSession *)
{
    ++calls.collected;
    return 0;
}

class PumpTest : public LeaTest {
protected:
    void SetUp() override
    {
        LeaTest::SetUp();
        // server is built before SetUp runs; only the script and the send handler need setting
        // here.
        calls = Calls{};
        server.set_handler(LEA_SERVER_SEND_RECORD_HANDLER, send_one);
    }

    ServerHarness server;
};

TEST_F(PumpTest, EachBurstEndsAtItsLimit)
{
    // results scripts the send handler, calls is how many calls the burst should make, pump is
    // what lea_send_50_records returns, and scheduled says whether a later run of the pump waits.
    struct Case {
        std::vector<int> results;
        int calls;
        int pump;
        bool scheduled;
    } cases[] = {
        {{1}, 51, 0, false}, // the call that finds 50 sent has sent its record too
        {{2}, 50, 0, true},  // idle: the pump comes back after the filter time-out
        {{3, 3, 1, 0}, 4, -1, false}, {{1, 2, 1, -1}, 4, 0, false},
        {{0}, 1, -1, false},          {{1, 1, 7}, 3, -1, false},
    };
    for (const Case &c : cases) {
        calls = Calls{};
        calls.results = c.results;
        // Drops any run the previous row scheduled, so pump_runs_pending counts only this row's.
        lea__server_cancel_pump(&server.session);
        EXPECT_EQ(lea_send_50_records(&server.session), c.pump) << c.calls;
        EXPECT_EQ(calls.sends, c.calls);
        EXPECT_EQ(server.pump_runs_pending(), c.scheduled ? 1 : 0) << c.calls;
    }
}

TEST_F(PumpTest, AnIdleBurstComesBackAfterTheFilterTimeOut)
{
    calls.results = {2};
    ASSERT_EQ(lea_server_set_filter_timeout(&server.session, 300), 0);
    lea_send_50_records(&server.session);
    double due = server.pump_due_in();
    // The lower bound leaves room for the time between scheduling and this check; 300 is the
    // time-out set above.
    EXPECT_GT(due, 250);
    EXPECT_LE(due, 300);
    // A time-out at or below zero is refused with a log, yet the call returns 0 and 0 is stored.
    EXPECT_EQ(lea_server_set_filter_timeout(&server.session, -5), 0);
    EXPECT_EQ(server.state()->filter_timeout, 0);
    EXPECT_TRUE(logged("lea_server_set_filter_timeout: timeout specified cannot be <=0 ms"));
    EXPECT_EQ(lea_server_set_filter_timeout(nullptr, 5), -1);
}

TEST_F(PumpTest, AnIdleSessionIsNotPolledOnEveryTurn)
{
    calls.results = {2};
    ASSERT_EQ(server.state()->filter_timeout, 0);
    lea_send_50_records(&server.session);
    // A drained connection may run the pump again before the scheduled run.
    lea_send_50_records(&server.session);
    EXPECT_EQ(server.pump_runs_pending(), 1) << "one run waits, not one per idle burst";
    EXPECT_GE(server.pump_due_in(), 50) << "without a time-out of its own the pump still waits";
}

TEST_F(PumpTest, ASuspendedOrEndingSessionGetsNoCalls)
{
    calls.results = {1};
    // Suspended: no handler call and 0; ending: no call and -1.
    server.state()->suspended = 1;
    EXPECT_EQ(lea_send_50_records(&server.session), 0);
    server.state()->suspended = 0;
    server.state()->ending = 1;
    EXPECT_EQ(lea_send_50_records(&server.session), -1);
    EXPECT_EQ(calls.sends, 0);
    server.state()->ending = 0;
    // The cast gives the template a function-pointer type to deduce, stored as a null hook.
    server.set_handler(LEA_SERVER_SEND_RECORD_HANDLER, static_cast<lea_server_session_handler>(nullptr));
    EXPECT_EQ(lea_send_50_records(&server.session), -1);
    EXPECT_TRUE(logged("lea_send_50_records: fatal: server_session_send_line is invalid"));
}

TEST_F(PumpTest, SignalsReachASessionThatHasItsOpaque)
{
    calls.results = {0};
    server.set_handler(LEA_SERVER_LOGTRACK_HANDLER, on_logtrack);
    server.set_handler(LEA_SERVER_COLL_LOGFILES_HANDLER, on_collected);
    EXPECT_EQ(lea_server_event_handler(&server.session, LEA_SERVER_SIG_LOGTRACK), 0);
    EXPECT_TRUE(logged("lea_server_event_handler: session 9's opaque is NULL"));
    EXPECT_EQ(calls.logtrack, 0);

    // Any non-null opaque lets the signals through, as the calls below show; the int only gives
    // the pointer something to point at.
    int opaque = 0;
    server.session.opaque = &opaque;
    EXPECT_EQ(lea_server_event_handler(&server.session, LEA_SERVER_SIG_LOGTRACK), 7);
    EXPECT_EQ(lea_server_event_handler(&server.session, LEA_SERVER_SIG_COLL_LOGFILES), 0);
    // With results {0} the burst this signal starts makes a single call.
    EXPECT_EQ(lea_server_event_handler(&server.session, NEXAL_SIG_DRAINED), 0);
    // An unknown signal is logged with its decimal value and answered with 0.
    EXPECT_EQ(lea_server_event_handler(&server.session, 0x20001), 0);
    EXPECT_TRUE(logged("lea_server_event_handler: session 9: unknown signal 131073 received"));
    EXPECT_EQ(calls.logtrack, 1);
    EXPECT_EQ(calls.collected, 1);
    EXPECT_EQ(calls.sends, 1) << "the drained connection runs the pump";

    // A client of the older kind takes neither.
    server.state()->old_client = 1;
    // With both flags set, the two signals answer 0 and neither handler is called.
    server.state()->no_logtrack = 1;
    EXPECT_EQ(lea_server_event_handler(&server.session, LEA_SERVER_SIG_LOGTRACK), 0);
    EXPECT_EQ(lea_server_event_handler(&server.session, LEA_SERVER_SIG_COLL_LOGFILES), 0);
    EXPECT_EQ(calls.logtrack, 1);
    EXPECT_EQ(calls.collected, 1);
}

// A session request's body, written item by item.
struct RequestCase {
    const char *what;
    uint32_t file_type;
    const char *name; // written as s when not null
    int id;           // written as d when not -1
    int position;     // -1: the body ends before it
    int record;       // written as d when not -1
    int suspend;      // written as d when not -1
    // What lea__server_read_request should return; the fields are checked only when it is 0.
    int result;
};

TEST_F(PumpTest, SessionRequestsAreReadAsTheFileTypeAsks)
{
    RequestCase cases[] = {
        {"by name", 0, "fw.log", -1, 0, -1, 1, 0},
        {"by id at a record", 4, nullptr, 12, 2, 77, 0, 0},
        {"no selector", 0x80000133, nullptr, -1, 1, -1, 0, 0},
        {"unknown type, read as no selector", 9, nullptr, -1, 1, -1, 1, 0},
        {"older client", 0, "fw.adtlog", -1, 1, -1, -1, 0},
        {"name missing", 103, nullptr, -1, -1, -1, -1, -1},
        {"id missing", 0x80000114, nullptr, -1, -1, -1, -1, -1},
        {"position missing", 2, nullptr, -1, -1, -1, -1, -1},
        {"record number missing", 2, nullptr, -1, 2, -1, -1, -1},
    };
    for (const RequestCase &c : cases) {
        WrittenDg dg;
        // Every body opens with mode 1 and the file type; the other items follow in order, each
        // only when set, so an unset item ends the body there.
        dg_printf(dg.get(), "dd", 1, static_cast<int>(c.file_type));
        if (c.name)
            dg_printf(dg.get(), "s", c.name);
        if (c.id != -1)
            dg_printf(dg.get(), "d", c.id);
        if (c.position != -1)
            dg_printf(dg.get(), "d", c.position);
        if (c.record != -1)
            dg_printf(dg.get(), "d", c.record);
        if (c.suspend != -1)
            dg_printf(dg.get(), "d", c.suspend);
        lea_server_request request;
        ASSERT_EQ(lea__server_read_request(dg.get(), &request), c.result) << c.what;
        if (c.result != 0)
            continue;
        EXPECT_EQ(request.mode, 1) << c.what;
        EXPECT_EQ(static_cast<uint32_t>(request.file_type), c.file_type) << c.what;
        EXPECT_STREQ(request.name, c.name) << c.what;
        // Items that were not written read as 0.
        EXPECT_EQ(request.file_id, c.id == -1 ? 0 : c.id) << c.what;
        EXPECT_EQ(request.position, c.position) << c.what;
        EXPECT_EQ(request.record, c.record == -1 ? 0 : c.record) << c.what;
        EXPECT_EQ(request.suspend, c.suspend == -1 ? 0 : c.suspend) << c.what;
        // A body that ends before the suspend value marks the client as the older kind.
        EXPECT_EQ(request.old_client, c.suspend == -1) << c.what;
    }
    // Both lines are logged while reading the rows above: one for a missing log file selector, one
    // for a missing suspend value.
    EXPECT_TRUE(logged("lea_server_demultiplex_datagram: incorrect log file received from client"));
    EXPECT_TRUE(logged("unable to read suspended value from dg; defaulting to resumed"));
}

} // namespace
