// What a connection does when it cannot send at once: the queue's byte
// limit, fragments that wait behind the queue, and a peer that resets the
// connection under queued output.
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <string>

#include "session/comm/nexal_comm.h"
#include "session/session/nexal_session.h"
#include "session/wire_test_support.h"
#include "support/loop_child.h"

namespace {

using rawpeer::Dg;

class Congestion : public RawServerTest {
protected:
    // Sends a datagram of the type with a body of n bytes; the send's result.
    int send(_NexalSession *session, int type, size_t n)
    {
        std::string body(n, static_cast<char>(type));
        _NexalDatagram dg;
        dg_create(&dg, session, type, body.data(), static_cast<int>(body.size()));
        return nexal_send_datagram(session, &dg);
    }
};

TEST_F(Congestion, QueueBeyondTheBufferLimitEndsTheConnection)
{
    peer = server(listener->port(), NEXAL_CONN_BUF_SIZE, 4096);
    _NexalSession *session = nexal_new_session(own, peer, NEXAL_COMM_ANY);
    ASSERT_NE(session, nullptr);
    uint32_t id = session->id;
    // Not yet connected: everything waits in the queue, 12 + 4 x 1012 bytes.
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(send(session, 0x401, 1000), 0) << i;
    dodebugprt = 1;
    EXPECT_EQ(send(session, 0x401, 1000), -1);
    EXPECT_TRUE(logged("send queue would pass 4096 bytes"));
    ASSERT_TRUE(run_until([&] { return has_ended(id, COMM_IS_DEAD); }));
    EXPECT_EQ(hash_nelements(own->comms), 0);
}

TEST_F(Congestion, QueueSizeLimitMarksTheConnectionCongested)
{
    for (int limit : {3, 0}) {
        own = client(NEXAL_QUEUE_SIZE_LIMIT, limit);
        peer = server(listener->port(), NEXAL_CONN_BUF_SIZE, 200000);
        std::unique_ptr<rawpeer::Conn> peer_end;
        _NexalSession *session = open(peer_end);
        ASSERT_NE(session, nullptr);
        // 196644 bytes wait in the output buffer: nothing of 4012 fits.
        for (int i = 0; i < 3; i++)
            ASSERT_EQ(send(session, 0x401, 65536), 0);
        for (int i = 0; i < limit; i++)
            ASSERT_EQ(send(session, 0x402, 4000), 0) << i;
        EXPECT_EQ(session->comm->congestion, limit ? NEXAL_DGS_QUEUED : NEXAL_NOT_CONGESTED);
        nexal_errno = 0;
        EXPECT_EQ(send(session, 0x403, 4000), -1) << limit;
        if (limit == 0)
            continue;
        EXPECT_EQ(nexal_errno, 18);
        EXPECT_EQ(session->comm->congestion, NEXAL_CONGESTED);
        EXPECT_EQ(nexal_send_simple_high_pri_datagram(session, 0x404, nullptr, 0), 0);
        EXPECT_EQ(nexal_send_simple_datagram(session, 0x405, nullptr, 0), -1);
        std::string order;
        Dg got;
        for (int i = 0; i < 7 && peer_end->read(&got); i++)
            order += std::to_string(got.type & 0xF);
        EXPECT_EQ(order, "1112224");
        EXPECT_TRUE(run_until([&] { return session->comm->congestion == NEXAL_NOT_CONGESTED; }));
    }
}

TEST_F(Congestion, FragmentsNeverOvertakeTheQueue)
{
    own = client(NEXAL_QUEUE_SIZE_LIMIT, 10);
    peer = server(listener->port(), NEXAL_CONN_BUF_SIZE, 200000);
    _NexalSession *session = open(conn);
    ASSERT_NE(session, nullptr);
    // Without a loop turn nothing leaves the output buffer: 134596 of its
    // 200000 bytes are taken, so 0x404 does not fit and waits in the queue,
    // while the first fragment of 0x405 alone would still fit.
    ASSERT_EQ(send(session, 0x401, 65536), 0);
    ASSERT_EQ(send(session, 0x402, 65536), 0);
    ASSERT_EQ(send(session, 0x403, 3488), 0);
    ASSERT_EQ(send(session, 0x404, 65536), 0);
    EXPECT_EQ(session->comm->congestion, NEXAL_DGS_QUEUED);
    ASSERT_EQ(send(session, 0x405, 65537), 0);
    ASSERT_EQ(send(session, 0x406, 1), 0);
    std::string order;
    Dg got;
    for (int i = 0; i < 7 && conn->read(&got); i++)
        order += got.type == DGTYPE_FRAGMENT ? std::string("F") : std::to_string(got.type & 0xF);
    EXPECT_EQ(order, "1234FF6");
    ASSERT_TRUE(run_until([&] { return session->comm->congestion == NEXAL_NOT_CONGESTED; }));
}

TEST_F(Congestion, PeerResetUnderQueuedOutputEndsTheConnectionNotTheProcess)
{
    RunInChild(-1, [&] {
        signal(SIGPIPE, SIG_DFL);
        _NexalSession *session = open(conn);
        ASSERT_NE(session, nullptr);
        uint32_t id = session->id;
        // The library must not learn of the end from its input first.
        nexal_suspend_session_read(session);
        conn->close();
        // The first write reaches a closed socket, whose reset makes the
        // next write fail with a broken pipe.
        ASSERT_EQ(send(session, 0x401, 100), 0);
        turns(20);
        send(session, 0x402, 100);
        ASSERT_TRUE(run_until([&] { return has_ended(id, COMM_IS_DEAD); }));
    });
}

} // namespace
