// Keep-alives, session time-outs and pings against a raw peer. Timers that
// would take seconds are read off the loop and run at once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "session/session/nexal_session.h"
#include "session/timer/nexal_timer.h"
#include "session/wire_test_support.h"

namespace {

using rawpeer::be32;
using rawpeer::Dg;
using rawpeer::encode;

// Records each ping result into the vector passed as the callback argument; keep_session and
// end_session are time-out handlers whose return values the tests below show: 0 keeps the session
// and arms the time-out again, 1 ends it with END_BY_APPLICATION.
class Timers : public RawServerTest {
protected:
    struct Pong {
        uint32_t session_id;
        int info_flag;
        int status;
    };
    static void on_pong(_NexalSession *session, int info_flag, NexalInfo *, int, int status, void *arg)
    {
        static_cast<std::vector<Pong> *>(arg)->push_back({session->id, info_flag, status});
    }
    static void on_entity_pong(int status, void *arg)
    {
        static_cast<std::vector<int> *>(arg)->push_back(status);
    }
    static int keep_session(_NexalSession *) { return 0; }
    static int end_session(_NexalSession *) { return 1; }

    std::vector<Pong> pongs;
    std::vector<int> entity_pongs;
};

// One comm carries both sessions, and its single keep-alive timer is keyed by the comm, so due_in
// and fire look it up with comm as the argument.
TEST_F(Timers, KeepAliveRunsAtTheSmallestIntervalOfTheConnection)
{
    _NexalSession *slow = open(conn);
    _NexalSession *fast = open(conn);
    ASSERT_NE(fast, nullptr);
    _NexalComm *comm = slow->comm;
    ASSERT_EQ(nexal_start_keep_alive(slow, 5000), 0);
    EXPECT_NEAR(due_in(comm), 5000, 100);
    ASSERT_EQ(nexal_start_keep_alive(fast, 3000), 0);
    // Ownership moves to the session with the smaller interval (3000 < 5000), and its id goes into
    // every keep-alive datagram.
    EXPECT_EQ(comm->keep_alive_owner, fast->id);
    // The armed timer keeps its time and takes the new interval when it runs.
    EXPECT_NEAR(due_in(comm), 5000, 100);
    ASSERT_TRUE(fire(comm));
    Dg got;
    ASSERT_TRUE(conn->read(&got));
    EXPECT_EQ(encode(got), encode(DGTYPE_KEEP_ALIVE, fast->id));
    // After firing, the timer is armed again with the owner's 3000 ms, not the 5000 it last ran
    // with.
    EXPECT_NEAR(due_in(comm), 3000, 100);
    ASSERT_TRUE(fire(comm));
    ASSERT_TRUE(conn->read(&got));
    EXPECT_EQ(encode(got), encode(DGTYPE_KEEP_ALIVE, fast->id));

    ASSERT_EQ(nexal_stop_keep_alive(fast), 0);
    // Stopping the owner hands the timer back to the remaining session, whose 5000 ms interval
    // applies again.
    EXPECT_EQ(comm->keep_alive_owner, slow->id);
    EXPECT_NEAR(due_in(comm), 5000, 100);
    ASSERT_TRUE(fire(comm));
    ASSERT_TRUE(conn->read(&got));
    EXPECT_EQ(encode(got), encode(DGTYPE_KEEP_ALIVE, slow->id));
    nexal_destroy_session(slow, END_BY_APPLICATION);
    // With no session left asking for keep-alives, the comm's interval drops to 0.
    EXPECT_EQ(comm->keep_alive_interval, 0);
}

TEST_F(Timers, SessionTimeoutIsRearmedByTrafficAndEndsTheSession)
{
    _NexalSession *session = open(conn);
    _NexalSession *other = open(conn);
    ASSERT_NE(other, nullptr);
    uint32_t id = session->id;
    // A time-out of 0 leaves no timer pending, so due_in returns -1; a negative time-out is
    // refused with -1.
    EXPECT_EQ(nexal_set_session_timeout(session, 0), 0);
    EXPECT_LT(due_in(session), 0);
    EXPECT_EQ(nexal_set_session_timeout(session, -1), -1);
    ASSERT_EQ(nexal_set_session_timeout(session, 5000), 0);
    EXPECT_NEAR(due_in(session), 5000, 100);

    // A handler that keeps the session has the time-out armed again.
    nexal_set_session_timeout_handler(session, keep_session);
    ASSERT_TRUE(fire(session));
    EXPECT_NEAR(due_in(session), 5000, 100);
    // 0x405 lies in type 4's range 0x400 to 0x5FF, so the datagram reaches the demultiplexer, and
    // that incoming traffic arms the time-out again at a full 5000 ms.
    conn->send(0x405, id);
    ASSERT_TRUE(run_until([&] { return received.size() == 1; }));
    EXPECT_NEAR(due_in(session), 5000, 100);

    nexal_set_session_timeout_handler(session, nullptr);
    // With no handler, a fired time-out ends the session with SESSION_TIMEOUT.
    ASSERT_TRUE(fire(session));
    ASSERT_TRUE(run_until([&] { return has_ended(id, SESSION_TIMEOUT); }));

    nexal_set_session_timeout(other, 5000);
    nexal_set_session_timeout_handler(other, end_session);
    uint32_t other_id = other->id;
    ASSERT_TRUE(fire(other));
    ASSERT_TRUE(run_until([&] { return has_ended(other_id, END_BY_APPLICATION); }));
}

TEST_F(Timers, PingOfThePeer)
{
    _NexalSession *session = open(conn);
    ASSERT_NE(session, nullptr);
    uint32_t id = session->id;
    // A reply nobody asked for changes nothing.
    conn->send(DGTYPE_PING_PEER_REPLY, id, be32(0) + be32(0));
    conn->send(DGTYPE_PING_ENTITY_REPLY, 0, be32(5));
    ASSERT_TRUE(conn->quiet());
    EXPECT_TRUE(ended.empty());

    ASSERT_EQ(nexal_ping_peer(session, 1000, on_pong, &pongs), 0);
    Dg got;
    ASSERT_TRUE(conn->read(&got));
    // The first 32-bit word of the request rises with each ping: 2 here, 3 for the next one.
    EXPECT_EQ(encode(got), encode(DGTYPE_PING_PEER_REQUEST, id, be32(2) + be32(0)));
    conn->send(DGTYPE_PING_PEER_REPLY, id, be32(2) + be32(0));
    ASSERT_TRUE(run_until([&] { return pongs.size() == 1; }));
    EXPECT_EQ(pongs[0].status, 0);

    ASSERT_EQ(nexal_ping_peer(session, 1000, on_pong, &pongs), 0);
    ASSERT_TRUE(conn->read(&got));
    EXPECT_EQ(rawpeer::get_be32(got.body, 0), 3u);
    // This reply still carries 2, which does not match the pending ping's 3, so no pong is
    // recorded; only firing the ping's timer reports it, with status -5.
    conn->send(DGTYPE_PING_PEER_REPLY, id, be32(2) + be32(0));
    EXPECT_TRUE(conn->quiet());
    EXPECT_EQ(pongs.size(), 1u);
    ASSERT_TRUE(fire(session->pending_ping));
    ASSERT_EQ(pongs.size(), 2u);
    EXPECT_EQ(pongs[1].status, -5);

    // The peer's ping is answered with its own id.
    conn->send(DGTYPE_PING_PEER_REQUEST, id, be32(7) + be32(0));
    ASSERT_TRUE(conn->read(&got));
    EXPECT_EQ(encode(got), encode(DGTYPE_PING_PEER_REPLY, id, be32(7) + be32(0)));

    // A zero-filled session that was never opened over a comm cannot be pinged, and the call
    // returns -1.
    _NexalSession detached{};
    EXPECT_EQ(nexal_ping_peer(&detached, 1000, on_pong, &pongs), -1);
}

TEST_F(Timers, PingOfAnEntity)
{
    const std::string request_body =
        be32(4) + be32(1) + std::string("\1\1") + be32(1) + rawpeer::str_item("version-1.0");
    // An entity ping opens a connection of its own, which the peer accepts apart from conn.
    ASSERT_EQ(nexal_ping_entity(own, peer, on_entity_pong, &entity_pongs, 1000), 0);
    rawpeer::Conn ping_end(loop, listener->accept());
    Dg got;
    ASSERT_TRUE(ping_end.read(&got));
    EXPECT_EQ(encode(got), encode(DGTYPE_PING_ENTITY_REQUEST, 0, request_body));
    ping_end.send(DGTYPE_PING_ENTITY_REPLY, 0,
                  be32(5) + be32(1) + std::string("\1\1") + be32(1) + rawpeer::str_item("version-1.0"));
    // The reply's first word, 5, reaches the callback as the status, and the library then closes
    // the ping's connection.
    EXPECT_TRUE(ping_end.closed());
    EXPECT_EQ(entity_pongs, std::vector<int>{5});

    // The peer's ping is answered with this entity's type id.
    ASSERT_NE(open(conn), nullptr);
    conn->send(DGTYPE_PING_ENTITY_REQUEST, 0, request_body);
    ASSERT_TRUE(conn->read(&got));
    EXPECT_EQ(encode(got), encode(DGTYPE_PING_ENTITY_REPLY, 0, request_body));

    // No answer in time.
    ASSERT_EQ(nexal_ping_entity(own, peer, on_entity_pong, &entity_pongs, 0), 0);
    rawpeer::Conn silent_end(loop, listener->accept());
    EXPECT_TRUE(silent_end.closed());
    EXPECT_EQ(entity_pongs, (std::vector<int>{5, -5}));
}

} // namespace
