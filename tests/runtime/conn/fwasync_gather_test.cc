// What the handlers of one turn queue leaves in one write. The peer is a
// record-preserving socket pair, so each write of the connection arrives as
// its own record and the records show how the bytes were written.
#include <signal.h>

#include <string>
#include <vector>

#include "fwasync_fixture.h"

namespace {

struct GatherPeer {
    std::vector<std::string> records;
    int drains = 0;
    int ends = 0;
};

// Sends two messages, each followed by bringing the events in line, as the
// session layer does per datagram.
int gather_send_two(FwConn *c, const char *first, const char *second)
{
    if (fwasync_conn_send(c, first, 2) < 0)
        return -1;
    fwasync_set_events(c);
    if (fwasync_conn_send(c, second, 2) < 0)
        return -1;
    fwasync_set_events(c);
    return 1;
}

class GatherTest : public FwasyncTest {
protected:
    FwConn *open_seqpacket()
    {
        FwConn *c = open_record_conn(sv);
        c->end_cb = [](FwConn *cc) { static_cast<GatherPeer *>(cc->opaque)->ends++; };
        fwasync_set_opaque(c, &peer, nullptr);
        return c;
    }
    // The records waiting at the test's end; an empty record is the end of
    // the connection.
    void take_records()
    {
        char buf[4096];
        ssize_t k;
        while ((k = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) >= 0) {
            peer.records.emplace_back(buf, size_t(k));
            if (k == 0)
                break;
        }
    }

    GatherPeer peer;
    int sv[2] = {-1, -1};
};

TEST_F(GatherTest, SendsOfOneHandlerCallLeaveInOneWriteFollowedByOneDrainedCall)
{
    // Each way the loop calls a handler: the read dispatch with the peer's
    // question, the drained call of bytes that left before, a time-out.
    enum GatherEntry { kRead, kDrained, kTimeout };
    struct Case {
        const char *name;
        GatherEntry entry;
        std::vector<std::string> want;
        int drains;
    };
    const Case cases[] = {
        {"read", kRead, {"a1a2"}, 1},
        {"drained", kDrained, {"p0", "d1d2"}, 2},
        {"timeout", kTimeout, {"t1t2"}, 1},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        peer = GatherPeer{};
        FwConn *c = open_seqpacket();
        c->value = tc.entry;
        c->handler = [](FwConn *cc, void *data, int) {
            if (data)
                return gather_send_two(cc, "a1", "a2");
            if (++static_cast<GatherPeer *>(cc->opaque)->drains == 1 && cc->value == kDrained)
                return gather_send_two(cc, "d1", "d2");
            // Then wait for the peer, so the write dispatch ends.
            return fwasync_conn_get(cc, 1) < 0 ? -1 : 1;
        };
        if (tc.entry == kRead) {
            ASSERT_EQ(fwasync_conn_get(c, 1), 0);
            fwasync_set_events(c);
            ASSERT_EQ(write(sv[1], "Q", 1), 1);
        } else if (tc.entry == kDrained) {
            // Bytes sent outside any handler leave at once; their drained
            // call then sends two more.
            ASSERT_EQ(fwasync_conn_send(c, "p0", 2), 0);
            fwasync_set_events(c);
        } else {
            c->timeout_handler = [](FwConn *cc, void *, int) {
                fwasync_set_timeout(cc, 0);
                fwasync_conn_done_read(cc);
                return gather_send_two(cc, "t1", "t2");
            };
            ASSERT_EQ(fwasync_conn_get(c, 1), 0);
            fwasync_set_timeout(c, 10);
            fwasync_set_events(c);
        }
        ASSERT_TRUE(run_until([&] { return peer.drains == tc.drains; }));
        run_turns(2);
        take_records();
        EXPECT_EQ(peer.records, tc.want);
        EXPECT_EQ(peer.drains, tc.drains);
        fwasync_end_conn(c);
        ASSERT_TRUE(run_until([&] { return peer.ends == 1; }));
    }
}

TEST_F(GatherTest, HandlerThatEndsItsConnectionStillSendsWhatItQueued)
{
    // An answer queued just before the handler ends the connection, by its
    // result or by ending it itself, reaches the peer before the end.
    for (bool ends_itself : {false, true}) {
        SCOPED_TRACE(ends_itself ? "ends itself" : "returns 0");
        peer = GatherPeer{};
        FwConn *c = open_seqpacket();
        c->value = ends_itself;
        c->handler = [](FwConn *cc, void *data, int) {
            if (!data)
                return 1;
            if (fwasync_conn_send(cc, "no", 2) < 0)
                return -1;
            fwasync_set_events(cc);
            if (!cc->value)
                return 0;
            fwasync_end_conn(cc);
            return 1;
        };
        ASSERT_EQ(fwasync_conn_get(c, 1), 0);
        fwasync_set_events(c);
        ASSERT_EQ(write(sv[1], "Q", 1), 1);
        ASSERT_TRUE(run_until([&] { return peer.ends == 1; }));
        take_records();
        EXPECT_EQ(peer.records, (std::vector<std::string>{"no", ""}));
    }
}

} // namespace
