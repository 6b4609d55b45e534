// The reader against a raw peer that writes several datagrams at once: what
// a handler leaves to the loop keeps its place among the datagrams still
// held, and a datagram longer than a small buffer limit still comes through.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/loop/events.h"
#include "session/comm/nexal_comm.h"
#include "session/session/nexal_session.h"
#include "session/wire_test_support.h"

namespace {

using rawpeer::encode;

class Reader : public RawServerTest {
protected:
    // Two sessions on one connection, in first and second.
    void open_two()
    {
        first = open(conn);
        second = open(conn);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(first->comm, second->comm);
    }
    // Datagrams for first, second, first and second, in one write, so that
    // the reader finds them all held after its first read.
    void send_four()
    {
        std::string bytes;
        for (int i = 0; i < 4; i++)
            bytes += encode(0x410 + i, (i % 2 ? second : first)->id, std::string(1, char('a' + i)));
        ASSERT_TRUE(conn->send(bytes));
    }

    _NexalSession *first = nullptr;
    _NexalSession *second = nullptr;
};

bool g_call_ran = false;
void note_call(void *)
{
    g_call_ran = true;
}

// A handler that leaves a call to the loop after the first datagram: the
// call runs before the next datagram is handed on.
TEST_F(Reader, CallLeftByAHandlerRunsBeforeTheNextDatagram)
{
    struct Case {
        const char *what;
        std::function<void()> leave; // run in the first datagram's handler
        std::function<bool()> ran;   // has the left call run?
    };
    const Case cases[] = {
        {"the end of its session", [this] { nexal_end_session(first); }, [this] { return !ended.empty(); }},
        {"a call due at once", [this] { T_event_sched_e(loop, 0, note_call, nullptr); },
         [] { return g_call_ran; }},
    };
    for (const Case &c : cases) {
        conn.reset();
        received.clear();
        ended.clear();
        g_call_ran = false;
        open_two();
        const uint32_t first_id = first->id;
        std::vector<bool> ran_before;
        on_demux = [&](_NexalSession *, _NexalDatagram *) {
            ran_before.push_back(c.ran());
            if (received.size() == 1)
                c.leave();
        };
        send_four();
        ASSERT_TRUE(run_until([&] { return received.size() >= 3; })) << c.what;
        ASSERT_GE(ran_before.size(), 2u) << c.what;
        EXPECT_FALSE(ran_before[0]) << c.what;
        EXPECT_TRUE(ran_before[1]) << c.what;
        EXPECT_EQ(received[1].session_id, second->id) << c.what;
        EXPECT_EQ(received[1].body, "b") << c.what;
        on_demux = nullptr;
        nexal_destroy_session(second, END_BY_APPLICATION);
        if (!has_ended(first_id, END_BY_APPLICATION))
            nexal_destroy_session(first, END_BY_APPLICATION);
    }
}

TEST_F(Reader, SuspendingInAHandlerHoldsTheRestUntilResumed)
{
    open_two();
    on_demux = [&](_NexalSession *session, _NexalDatagram *) {
        if (received.size() == 1)
            nexal_suspend_session_read(session);
    };
    send_four();
    ASSERT_TRUE(run_until([&] { return !received.empty(); }));
    turns(10);
    EXPECT_EQ(received.size(), 1u);
    ASSERT_EQ(nexal_resume_session_read(first), 0);
    ASSERT_TRUE(run_until([&] { return received.size() == 4; }));
    std::string order;
    for (const Received &r : received)
        order += r.body;
    EXPECT_EQ(order, "abcd");
}

TEST_F(Reader, DatagramLongerThanASmallBufferLimit)
{
    peer = server(listener->port(), NEXAL_CONN_BUF_SIZE, 4096);
    struct Case {
        size_t body;
        bool kept;
    };
    for (Case c : {Case{4084, true}, Case{4090, true}, Case{4096, true}, Case{4097, false}}) {
        std::unique_ptr<rawpeer::Conn> peer_end;
        _NexalSession *session = open(peer_end);
        ASSERT_NE(session, nullptr);
        uint32_t id = session->id;
        received.clear();
        std::string body(c.body, 'x');
        body[0] = 'y';
        peer_end->send(encode(0x405, id, body) + encode(0x406, id, "next"));
        if (c.kept) {
            ASSERT_TRUE(run_until([&] { return received.size() == 2; })) << c.body;
            EXPECT_EQ(received[0].body, body);
            EXPECT_EQ(received[1].body, "next");
            nexal_destroy_session(session, END_BY_APPLICATION);
        } else {
            EXPECT_TRUE(peer_end->closed()) << c.body;
            EXPECT_TRUE(has_ended(id, COMM_IS_DEAD)) << c.body;
            EXPECT_TRUE(received.empty()) << c.body;
        }
    }
}

} // namespace
