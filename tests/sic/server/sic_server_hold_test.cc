// A method's answer held on a server connection. The peer is a
// record-preserving socket pair, so each write of the connection arrives as
// its own record and the records show how the bytes were written.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "sic/server/internal/sic_server_internal.h"
#include "sic/server/sic_server_hold.h"
#include "sic/sic_conn_test_support.h"

namespace {

class ServerHoldTest : public SicLoopTest {
protected:
    void TearDown() override
    {
        SicLoopTest::TearDown();
        sic__server_set_hold_ms(0);
    }
    // A connection on a record-preserving pair whose end the server
    // handles, or not.
    FwConn *open(bool server_end)
    {
        FwConn *c = open_record_conn(sv);
        c->end_cb = server_end ? sic_server_end_handler : nullptr;
        return c;
    }
    void send(FwConn *c, const char *bytes)
    {
        ASSERT_EQ(fwasync_conn_send(c, bytes, 2), 0);
        fwasync_set_events(c);
    }
    void take_records()
    {
        char buf[256];
        ssize_t k;
        while ((k = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) > 0)
            records.emplace_back(buf, size_t(k));
    }

    std::vector<std::string> records;
    int sv[2] = {-1, -1};
};

// "ab" is the answer, held; "cd" what the server sends next, if anything.
TEST_F(ServerHoldTest, TheAnswerLeavesWithTheNextSendOrAloneAfterTheLimit)
{
    const struct {
        const char *name;
        bool server_end;
        int hold_ms;
        bool next;
        std::vector<std::string> records;
    } cases[] = {
        {"a send follows", true, 60000, true, {"abcd"}},
        {"nothing follows within the limit", true, 30, false, {"ab"}},
        {"not a connection of the server", false, 60000, true, {"ab", "cd"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        records.clear();
        sic__server_set_hold_ms(c.hold_ms);
        FwConn *conn = open(c.server_end);
        ASSERT_EQ(fwasync_conn_send(conn, "ab", 2), 0);
        sic_server_hold_answer(conn);
        fwasync_set_events(conn);
        run_turns(2);
        take_records();
        if (c.next)
            send(conn, "cd");
        EXPECT_TRUE(run_until([&] {
            take_records();
            return records.size() >= c.records.size() && records.back().back() == (c.next ? 'd' : 'b');
        }));
        run_turns(2);
        take_records();
        EXPECT_EQ(records, c.records);
        fwasync_end_conn(conn);
        run_turns(1);
    }
}

// A connection that ends while its answer is held takes the time limit
// with it: the limit passes after the connection is freed, and under the
// sanitizers a call on it would be caught.
TEST_F(ServerHoldTest, AnEndingConnectionCancelsTheLimit)
{
    sic__server_set_hold_ms(20);
    FwConn *conn = open(true);
    ASSERT_EQ(fwasync_conn_send(conn, "ab", 2), 0);
    sic_server_hold_answer(conn);
    fwasync_set_events(conn);
    fwasync_end_conn(conn);
    run_turns(4);
}

// A connection that ends while its answer is held writes the answer before
// it closes: the peer reads it, then the end.
TEST_F(ServerHoldTest, AnEndingConnectionWritesItsHeldAnswerFirst)
{
    sic__server_set_hold_ms(60000);
    FwConn *conn = open(true);
    ASSERT_EQ(fwasync_conn_send(conn, "ab", 2), 0);
    sic_server_hold_answer(conn);
    fwasync_set_events(conn);
    run_turns(2);
    take_records();
    ASSERT_TRUE(records.empty()) << "held";
    fwasync_end_conn(conn);
    run_turns(3);
    take_records();
    EXPECT_EQ(records, std::vector<std::string>{"ab"});
    char byte;
    EXPECT_EQ(recv(sv[1], &byte, 1, MSG_DONTWAIT), 0) << "the connection is closed";
}

} // namespace
