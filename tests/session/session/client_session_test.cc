// The client side of sessions against a raw peer: opening without waiting
// for the connection, the accept, demultiplexing, the ends and resets, and
// the connection left behind by the last session.
#include <gtest/gtest.h>

#include <memory>

#include "base/container/hash.h"
#include "session/session/nexal_session.h"
#include "session/wire_test_support.h"

namespace {

using rawpeer::Dg;

// Uses the raw-peer fixture as it is: own and peer entities, a listener, and the received, ended
// and established records.
class ClientSession : public RawServerTest {};

TEST_F(ClientSession, OpensSendsAndEndsBeforeAndAfterTheConnectionIsUp)
{
    // Returns before the TCP connect has completed.
    _NexalSession *session = nexal_new_session(own, peer, NEXAL_COMM_ANY);
    ASSERT_NE(session, nullptr);
    uint32_t id = session->id;
    // Sent before the connect completed: queued, then replayed in order.
    char body[8];
    _NexalDatagram dg;
    // The 8-byte stack buffer holds the body. dg_printf "d" writes 7 as a 32-bit big-endian value,
    // which is what the peer reads as be32(7).
    dg_init(&dg, session, 0x402, body, sizeof body);
    dg_printf(&dg, "d", 7);
    // The send succeeds although there is no connection yet, because the datagram is queued.
    ASSERT_EQ(nexal_send_datagram(session, &dg), 0);

    // The listener accepts only now, so the queued datagram has been waiting until this point.
    rawpeer::Conn peer_end(loop, listener->accept());
    Dg got;
    // The session's create comes first, ahead of the queued datagram.
    ASSERT_TRUE(peer_end.read(&got));
    EXPECT_EQ(rawpeer::encode(got), rawpeer::encode(DGTYPE_CREATE_SESSION, id));
    ASSERT_TRUE(peer_end.read(&got));
    EXPECT_EQ(rawpeer::encode(got), rawpeer::encode(0x402, id, rawpeer::be32(7)));

    // The accept establishes the session once, and the datagram after it is delivered to the
    // demultiplexer.
    peer_end.send(DGTYPE_SESSION_ACCEPTED, id);
    peer_end.send(0x405, id, "abc");
    ASSERT_TRUE(run_until([&] { return received.size() == 1; }));
    EXPECT_EQ(established, std::vector<uint32_t>{id});
    int comm_type = 0;
    uint32_t address = 0;
    uint16_t port = 0;
    // The address and port are in network byte order: loopback and the listener's port.
    ASSERT_EQ(nexal_get_peer_address(session, &comm_type, &address, &port), 0);
    EXPECT_EQ(comm_type, NEXAL_COMM_TCP);
    EXPECT_EQ(address, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ntohs(port), listener->port());
    EXPECT_EQ(nexal_get_queue_state(session), NEXAL_NOT_CONGESTED);
    EXPECT_EQ(received[0].session_id, id);
    EXPECT_EQ(received[0].type, 0x405);
    EXPECT_EQ(received[0].body, "abc");

    nexal_end_session(session);
    // By the time the END_SESSION datagram is read, the end handler has run exactly once.
    ASSERT_TRUE(peer_end.read(&got));
    EXPECT_EQ(rawpeer::encode(got), rawpeer::encode(DGTYPE_END_SESSION, id));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(has_ended(id, END_BY_APPLICATION));

    // The connection stays for 117 seconds after its last session went.
    auto *comm = static_cast<_NexalComm *>(
        hash_lookup(own->comms, reinterpret_cast<void *>(static_cast<uintptr_t>(peer->id))));
    ASSERT_NE(comm, nullptr);
    // The close is due in 117000 ms, within one second.
    EXPECT_NEAR(due_in(comm), 117000, 1000);
    EXPECT_TRUE(peer_end.quiet());
    // Firing the timer closes the raw connection and removes the connection from own->comms.
    ASSERT_TRUE(fire(comm));
    EXPECT_TRUE(peer_end.closed());
    EXPECT_EQ(hash_nelements(own->comms), 0);
}

TEST_F(ClientSession, ConnectionsThatCannotBeMadeLeaveNothingBehind)
{
    // Refused by the peer's host on its clear or its authenticated port:
    // the session learns it from its connection.
    rawpeer::RefusingPort refusing;
    // A port that refuses connections, reached through the clear port and then through the
    // authenticated port with auth type 5.
    _NexalEntity *clear = server(refusing.port());
    _NexalEntity *authenticated = server(0, NEXAL_SERVER_AUTH_PORT, static_cast<int>(htons(refusing.port())),
                                         NEXAL_SERVER_AUTH_TYPE, 5);
    for (_NexalEntity *nobody : {clear, authenticated}) {
        ASSERT_NE(nobody, nullptr);
        _NexalSession *session = nexal_new_session(own, nobody, NEXAL_COMM_ANY);
        ASSERT_NE(session, nullptr);
        uint32_t id = session->id;
        // Each session ends with COMM_IS_DEAD and leaves no connection in the table.
        ASSERT_TRUE(run_until([&] { return has_ended(id, COMM_IS_DEAD); }));
        EXPECT_EQ(hash_nelements(own->comms), 0);
    }
}

// A connection the peer accepted but never spoke on is told apart from one
// it answered on, from the first byte: a peer that sends half a header has
// answered, although no datagram arrived yet; the rest of the header makes
// a datagram.
TEST_F(ClientSession, HeardTellsWhetherThePeerSentAnything)
{
    int connected = -1;
    int heard = -1;
    // A null session or a null output pointer returns -1.
    EXPECT_EQ(nexal_get_comm_heard(nullptr, &connected, &heard), -1);
    _NexalSession *session = open(conn);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(nexal_get_comm_heard(session, nullptr, &heard), -1);
    EXPECT_EQ(nexal_get_comm_heard(session, &connected, nullptr), -1);
    // The session's keep-alive makes the library speak; the peer stays
    // silent.
    nexal_start_keep_alive(session, 10);
    rawpeer::Dg got;
    // Reading the keep-alive shows the connection is up while the peer has not spoken, so
    // connected is 1 and heard is 0.
    ASSERT_TRUE(conn->read(&got));
    ASSERT_EQ(nexal_get_comm_heard(session, &connected, &heard), 0);
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(heard, 0);

    // A keep-alive for session id 0, sent in two parts.
    const std::string keepAlive = rawpeer::encode(DGTYPE_KEEP_ALIVE, 0);
    // One byte is enough for NEXAL_HEARD_BYTES, while nothing is delivered and nothing ends.
    ASSERT_TRUE(conn->send(keepAlive.substr(0, 1)));
    ASSERT_TRUE(run_until([&] { return nexal_get_comm_heard(session, &connected, &heard) == 0 && heard; }));
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(heard, NEXAL_HEARD_BYTES);
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(ended.empty());

    // The rest of the header completes a datagram and raises heard to NEXAL_HEARD_DATAGRAM.
    ASSERT_TRUE(conn->send(keepAlive.substr(1)));
    ASSERT_TRUE(run_until([&] {
        return nexal_get_comm_heard(session, &connected, &heard) == 0 && heard == NEXAL_HEARD_DATAGRAM;
    }));
    EXPECT_TRUE(ended.empty());
}

TEST_F(ClientSession, TwoSessionsShareOneConnection)
{
    // The second open reuses the raw connection already in conn.
    _NexalSession *first = open(conn);
    _NexalSession *second = open(conn);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->comm, second->comm);
    // The second session's datagram is sent first, and delivery follows arrival order, routed by
    // session id.
    conn->send(0x410, second->id, "2");
    conn->send(0x410, first->id, "1");
    ASSERT_TRUE(run_until([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0].session_id, second->id);
    EXPECT_EQ(received[1].session_id, first->id);
}

TEST_F(ClientSession, SignalsAndVisitsReachEverySession)
{
    // Static, because the capture-less lambda that records signals must convert to a function
    // pointer.
    static std::vector<std::pair<uint32_t, int>> signals;
    signals.clear();
    type.event_handler = [](_NexalSession *session, int signo) {
        signals.emplace_back(session->id, signo);
        return 0;
    };
    _NexalSession *first = open(conn);
    _NexalSession *second = open(conn);
    ASSERT_NE(second, nullptr);
    // The visit counts both sessions.
    EXPECT_EQ(nexal_apply_on_all_sessions(own, [](_NexalSession *) {}), 2);
    signals.clear();
    // With the first session's handler disabled, only the second one gets signal 77.
    nexal_session_signal_handler_disable(first);
    nexal_entity_notify(own, 77);
    EXPECT_EQ(signals, (std::vector<std::pair<uint32_t, int>>{{second->id, 77}}));
}

TEST_F(ClientSession, PeerEndsDropsAndResets)
{
    struct Case {
        int type;
        int reason;
    };
    // Each of the peer's end datagrams maps to its own end reason.
    for (Case c : {Case{DGTYPE_END_SESSION, PEER_ENDED}, Case{DGTYPE_DROP_SESSION, PEER_SEND_DROP},
                   Case{DGTYPE_RESET_SESSION, PEER_SEND_RESET}}) {
        _NexalSession *session = open(conn);
        ASSERT_NE(session, nullptr);
        uint32_t id = session->id;
        conn->send(static_cast<uint16_t>(c.type), id);
        ASSERT_TRUE(run_until([&] { return has_ended(id, c.reason); })) << c.type;
        // The peer is gone: nothing is sent back.
        EXPECT_TRUE(conn->quiet()) << c.type;
    }
}

TEST_F(ClientSession, UnknownSessionDrawsAResetButAResetDrawsNothing)
{
    ASSERT_NE(open(conn), nullptr);
    // A reset for unknown session 998 draws nothing. Data for unknown session 999 draws a reset
    // for 999, and after that the line is quiet.
    conn->send(DGTYPE_RESET_SESSION, 998);
    conn->send(0x405, 999, "x");
    Dg got;
    ASSERT_TRUE(conn->read(&got));
    EXPECT_EQ(rawpeer::encode(got), rawpeer::encode(DGTYPE_RESET_SESSION, 999));
    EXPECT_TRUE(conn->quiet());
}

TEST_F(ClientSession, AcceptWithAnotherVersionEndsTheSession)
{
    _NexalSession *session = open(conn);
    ASSERT_NE(session, nullptr);
    uint32_t id = session->id;
    Dg accept;
    accept.type = DGTYPE_SESSION_ACCEPTED;
    accept.session_id = id;
    // Changes one version byte from the default, so the accept carries another version. The
    // session ends with BAD_VERSION after an END_SESSION goes out, and it is never established.
    accept.version[1] = 0;
    conn->send(accept);
    Dg got;
    ASSERT_TRUE(conn->read(&got));
    EXPECT_EQ(rawpeer::encode(got), rawpeer::encode(DGTYPE_END_SESSION, id));
    EXPECT_TRUE(has_ended(id, BAD_VERSION));
    EXPECT_TRUE(established.empty());
}

TEST_F(ClientSession, OrdinaryDatagramWithAnotherVersionDrawsAReset)
{
    _NexalSession *session = open(conn);
    ASSERT_NE(session, nullptr);
    Dg old;
    old.type = 0x405;
    old.session_id = session->id;
    // An ordinary datagram with another version draws a reset. It is not delivered, and the
    // session stays open.
    old.version[0] = 2;
    conn->send(old);
    Dg got;
    ASSERT_TRUE(conn->read(&got));
    EXPECT_EQ(rawpeer::encode(got), rawpeer::encode(DGTYPE_RESET_SESSION, session->id));
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(ended.empty());
}

TEST_F(ClientSession, OnlyTheEntityTypesRangeReachesItsDemultiplexer)
{
    struct Case {
        uint16_t type;
        bool delivered;
        bool ends;
    };
    // Keeps the connection needed while the other sessions come and go.
    ASSERT_NE(open(conn), nullptr);
    // 0x400 and 0x5FF, the range's edges, are delivered. 0x300 and 0x600, just outside it, end the
    // session. 0x20 is neither delivered nor ends the session.
    for (Case c : {Case{0x400, true, false}, Case{0x5FF, true, false}, Case{0x300, false, true},
                   Case{0x600, false, true}, Case{0x20, false, false}}) {
        _NexalSession *session = open(conn);
        ASSERT_NE(session, nullptr);
        uint32_t id = session->id;
        received.clear();
        conn->send(c.type, id);
        // A fixed number of turns, because the undelivered cases give nothing to wait for.
        turns(20);
        EXPECT_EQ(received.size(), c.delivered ? 1u : 0u) << std::hex << c.type;
        EXPECT_EQ(has_ended(id, END_BY_APPLICATION), c.ends) << std::hex << c.type;
        // Sessions that survived are destroyed, so each case starts with only the keeper session
        // open.
        if (!c.ends)
            nexal_destroy_session(session, END_BY_APPLICATION);
    }
}

// Every non-zero result ends the session as the application does; only a
// failing one (anything but 1, the peer's orderly end) is kept for the end
// handler, and so is a datagram outside the entity type's range.
TEST_F(ClientSession, NonZeroDemultiplexerResultEndsTheSession)
{
    struct Case {
        uint16_t type;
        int result;
        int failure;
    };
    // Keeps the connection needed while the other sessions come and go.
    ASSERT_NE(open(conn), nullptr);
    // Result 1 ends the session with failure 0; -1, -2 and 7 are kept as the failure. A 0x300
    // datagram never reaches the demultiplexer, yet it is recorded as failure -1.
    for (Case c : {Case{0x405, 1, 0}, Case{0x405, -1, -1}, Case{0x405, -2, -2}, Case{0x405, 7, 7},
                   Case{0x300, 0, -1}}) {
        _NexalSession *session = open(conn);
        ASSERT_NE(session, nullptr);
        uint32_t id = session->id;
        ended.clear();
        // The fixture's demultiplexer returns this value.
        demux_result = c.result;
        conn->send(c.type, id);
        Dg got;
        // Every case sends END_SESSION to the peer.
        ASSERT_TRUE(conn->read(&got)) << c.result;
        EXPECT_EQ(got.type, DGTYPE_END_SESSION) << c.result;
        ASSERT_EQ(ended.size(), 1u) << c.result;
        EXPECT_EQ(ended[0].reason, END_BY_APPLICATION) << c.result;
        EXPECT_EQ(ended[0].demux_failure, c.failure) << c.result;
    }
    // An end asked for by the application is no failure.
    _NexalSession *session = open(conn);
    ASSERT_NE(session, nullptr);
    ended.clear();
    // An end asked for by the application leaves demux_failure at 0.
    nexal_end_session(session);
    ASSERT_TRUE(run_until([&] { return ended.size() == 1; }));
    EXPECT_EQ(ended[0].demux_failure, 0);
}

TEST_F(ClientSession, FailingStartHandlerStillEndsThroughTheHandlers)
{
    // An open session keeps the connection, so the end of the failed session can still reach the
    // peer.
    ASSERT_NE(open(conn), nullptr);
    // A start result of 1 makes nexal_new_session return null after one end with
    // ENTITY_SESSION_INIT_FAIL. The id is taken from the ended record, because no session pointer
    // comes back.
    start_result = 1;
    EXPECT_EQ(nexal_new_session(own, peer, NEXAL_COMM_ANY), nullptr);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].reason, ENTITY_SESSION_INIT_FAIL);
    // The end goes to the peer all the same.
    Dg got;
    ASSERT_TRUE(conn->read(&got));
    EXPECT_EQ(rawpeer::encode(got), rawpeer::encode(DGTYPE_END_SESSION, ended[0].session_id));
}

TEST_F(ClientSession, EndingTwiceDestroysOnce)
{
    _NexalSession *session = open(conn);
    ASSERT_NE(session, nullptr);
    // Turns debug printing on, so the second end logs "already closed".
    dodebugprt = 1;
    nexal_end_session(session);
    nexal_end_session(session);
    EXPECT_TRUE(logged("already closed"));
    turns(3);
    EXPECT_EQ(ended.size(), 1u);
}

TEST_F(ClientSession, DestroyingASessionCancelsItsPendingEnd)
{
    _NexalSession *session = open(conn);
    ASSERT_NE(session, nullptr);
    nexal_end_session(session);
    // Destroying after an end runs the end handler only once, even after later loop turns.
    nexal_destroy_session(session, END_BY_APPLICATION);
    turns(3);
    EXPECT_EQ(ended.size(), 1u);
}

TEST_F(ClientSession, ANewSessionAfterTheLastOneWentGetsANewConnection)
{
    _NexalSession *first = open(conn);
    ASSERT_NE(first, nullptr);
    _NexalComm *old = first->comm;
    // Destroying the only session leaves its connection waiting to close, so the next open makes a
    // new connection in second_conn.
    nexal_destroy_session(first, END_BY_APPLICATION);
    std::unique_ptr<rawpeer::Conn> second_conn;
    _NexalSession *second = open(second_conn);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->comm, old);
    // The old connection went to a key of its own: its end must not take
    // the new one's place in the table.
    ASSERT_TRUE(fire(old));
    // Closing the old connection leaves the table mapping the peer's id to the new connection.
    EXPECT_TRUE(conn->closed());
    void *key = reinterpret_cast<void *>(static_cast<uintptr_t>(peer->id));
    EXPECT_EQ(hash_lookup(own->comms, key), second->comm);
    EXPECT_EQ(hash_nelements(own->comms), 1);
    _NexalSession *third = nexal_new_session(own, peer, NEXAL_COMM_ANY);
    ASSERT_NE(third, nullptr);
    // The third session reuses the second session's connection.
    EXPECT_EQ(third->comm, second->comm);
}

TEST_F(ClientSession, SuspendedReadingWaitsForEverySession)
{
    _NexalSession *first = open(conn);
    _NexalSession *second = open(conn);
    ASSERT_NE(second, nullptr);
    // Reading stays off until both sessions resume, so the datagram waits even after the first one
    // resumes.
    EXPECT_EQ(nexal_suspend_session_read(first), 0);
    EXPECT_EQ(nexal_suspend_session_read(second), 0);
    conn->send(0x405, first->id);
    turns(10);
    EXPECT_TRUE(received.empty());
    nexal_resume_session_read(first);
    turns(10);
    EXPECT_TRUE(received.empty());
    nexal_resume_session_read(second);
    ASSERT_TRUE(run_until([&] { return received.size() == 1; }));
}

TEST_F(ClientSession, PeerClosingTheConnectionEndsItsSessions)
{
    _NexalSession *session = open(conn);
    ASSERT_NE(session, nullptr);
    uint32_t id = session->id;
    // The peer closing the socket ends the session with COMM_IS_DEAD and empties the table.
    conn->close();
    ASSERT_TRUE(run_until([&] { return has_ended(id, COMM_IS_DEAD); }));
    EXPECT_EQ(hash_nelements(own->comms), 0);
}

TEST_F(ClientSession, DestroyingTheEntityEndsEverything)
{
    _NexalSession *session = open(conn);
    ASSERT_NE(session, nullptr);
    uint32_t id = session->id;
    // The end is still pending when the entity is destroyed. The session ends with COMM_IS_DEAD,
    // the pending end adds no second record, and the raw connection is closed.
    nexal_end_session(session);
    destroy(own);
    EXPECT_TRUE(has_ended(id, COMM_IS_DEAD));
    turns(3);
    EXPECT_EQ(ended.size(), 1u);
    EXPECT_TRUE(conn->closed());
}

} // namespace
