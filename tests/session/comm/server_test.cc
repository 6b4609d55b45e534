// The server side against a raw client: listening, accepting, sessions made
// by the peer's first datagram, and two entities of the library talking to
// each other over TCP and in process.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "session/comm/nexal_comm.h"
#include "session/session/nexal_session.h"
#include "session/wire_test_support.h"

namespace {

using rawpeer::Dg;
using rawpeer::encode;

// Each test starts with a server listening on a port free at setup, plus one raw client connection
// to it that holds no session yet. The `server` helper, `received`, `ended`, `established` and
// `run_until` come from WireTest.
class ServerSide : public WireTest {
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        port = rawpeer::free_port();
        srv = server(port);
        ASSERT_NE(srv, nullptr);
        // The server has to be listening before the raw client connects, or the connection attempt
        // below would fail.
        ASSERT_EQ(nexal_start_server(srv), 0);
        int fd = rawpeer::connect_to(port);
        ASSERT_GE(fd, 0);
        peer_end = std::make_unique<rawpeer::Conn>(loop, fd);
    }

    uint16_t port = 0;
    _NexalEntity *srv = nullptr;
    std::unique_ptr<rawpeer::Conn> peer_end;
};

TEST_F(ServerSide, FirstDatagramMakesTheSessionAndTheLastOneLeavesAnIdleConnection)
{
    // Session 77 is named by the client in its first datagram, and the accepting reply carries the
    // same id back.
    peer_end->send(DGTYPE_CREATE_SESSION, 77);
    Dg got;
    ASSERT_TRUE(peer_end->read(&got));
    EXPECT_EQ(encode(got), encode(DGTYPE_SESSION_ACCEPTED, 77));
    // A datagram outside the session-control types is delivered to the server's handler, which the
    // fixture records in `received` as a session id and a body.
    peer_end->send(0x405, 77, "x");
    ASSERT_TRUE(run_until([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0].session_id, 77u);
    EXPECT_EQ(received[0].body, "x");
    // Ending the only session leaves the accepted connection empty, so the server answers with an
    // idle notice on session 0.
    peer_end->send(DGTYPE_END_SESSION, 77);
    ASSERT_TRUE(peer_end->read(&got));
    // The peer may close an accepted connection that holds no session.
    EXPECT_EQ(encode(got), encode(DGTYPE_COMM_IDLE, 0));
    EXPECT_TRUE(has_ended(77, PEER_ENDED));
    peer_end->close();
    // Closing the client end only takes effect as the loop runs, so the test waits for the
    // server's comm table to empty.
    EXPECT_TRUE(run_until([&] { return hash_nelements(srv->comms) == 0; }));
}

TEST_F(ServerSide, CreateOfAnotherVersionIsAnsweredWithBadVersion)
{
    Dg create;
    create.type = DGTYPE_CREATE_SESSION;
    create.session_id = 5;
    // Changing one byte of the version is enough for the server to refuse the create.
    create.version[1] = 0;
    peer_end->send(create);
    Dg got;
    ASSERT_TRUE(peer_end->read(&got));
    EXPECT_EQ(encode(got), encode(DGTYPE_SESSION_BAD_VERSION, 5));
}

TEST_F(ServerSide, StoppedServerRefusesNewSessionsWithAReset)
{
    peer_end->send(DGTYPE_CREATE_SESSION, 1);
    Dg got;
    ASSERT_TRUE(peer_end->read(&got));
    // The server is stopped while one session already exists. The open connection still gets an
    // answer, which is a reset for the new session id, while fresh connections are refused
    // outright.
    EXPECT_EQ(nexal_stop_server(srv), 0);
    peer_end->send(DGTYPE_CREATE_SESSION, 2);
    ASSERT_TRUE(peer_end->read(&got));
    EXPECT_EQ(encode(got), encode(DGTYPE_RESET_SESSION, 2));
    EXPECT_LT(rawpeer::connect_to(port), 0);
}

TEST_F(ServerSide, EntitiesOfTheLibraryTalkOverTcpAndInProcess)
{
    _NexalEntity *own = client();
    ASSERT_NE(own, nullptr);
    // The same exchange runs twice. With TCP asked for, the comm is TCP. With ANY between two
    // entities of this process, the comm becomes in-process.
    for (int comm_type : {NEXAL_COMM_TCP, NEXAL_COMM_ANY}) {
        // Cleared on each pass so that the wait below counts only this pass's datagram.
        received.clear();
        _NexalSession *session = nexal_new_session(own, srv, comm_type);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->comm->type, comm_type == NEXAL_COMM_ANY ? NEXAL_COMM_INPROC : NEXAL_COMM_TCP);
        // Large enough to go in three fragments.
        std::string body(2 * 65036 + 3, 'z');
        // One byte that differs from the rest means a body joined from its fragments in the wrong
        // order would not compare equal.
        body[65036] = 'a';
        _NexalDatagram dg;
        dg_create(&dg, session, 0x430, body.data(), static_cast<int>(body.size()));
        ASSERT_EQ(nexal_send_datagram(session, &dg), 0);
        ASSERT_TRUE(run_until([&] { return received.size() == 1; })) << comm_type;
        EXPECT_EQ(received[0].session_id, session->id);
        EXPECT_EQ(received[0].body, body);
        EXPECT_EQ(established.back(), session->id);
        uint32_t id = session->id;
        nexal_end_session(session);
        // Two end events are expected, one from each side: the sender ends by application and the
        // server sees the peer end. Both entities run on this loop, so both land in `ended`.
        ASSERT_TRUE(run_until([&] { return ended.size() == 2; })) << comm_type;
        EXPECT_TRUE(has_ended(id, END_BY_APPLICATION));
        EXPECT_TRUE(has_ended(id, PEER_ENDED));
        // Reset so the next pass's wait for two end events starts from zero.
        ended.clear();
    }
}

} // namespace
