// The reader against a raw peer that writes several datagrams at once: what
// a handler leaves to the loop keeps its place among the datagrams still
// held, and a datagram longer than a small buffer limit still comes through.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/loop/events.h"
#include "session/comm/nexal_comm.h"
#include "session/comm/nexal_comm_record.h"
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

// The dispatch of what a read held behind a due call hands all of it on in
// the next turn: the release of the writes held meanwhile is no due call
// that would make it hand back after each datagram again.
TEST_F(Reader, TheRestOfAReadBehindADueCallComesWholeInTheNextTurn)
{
    open_two();
    on_demux = [&](_NexalSession *session, _NexalDatagram *) {
        ASSERT_EQ(nexal_send_simple_datagram(session, 0x430 + int(received.size()), nullptr, 0), 0);
        if (received.size() == 1)
            T_event_sched_e(loop, 0, note_call, nullptr);
    };
    send_four();
    ASSERT_TRUE(run_until([&] { return !received.empty(); }));
    ASSERT_EQ(received.size(), 1u) << "the due call took its turn";
    rawpeer::turn(loop);
    EXPECT_EQ(received.size(), 4u);
    on_demux = nullptr;
}

// What the library's connection wrote, one entry per write: a transport
// layer on the connection records each write as the socket took it.
std::vector<std::string> g_writes;

struct WriteLog {
    void *link; // filled by fwasync_push_transport
};

int logged_write(void *state, const void *buf, int len)
{
    const int n = ConnIO_chain_write_prev(state, buf, len);
    if (n > 0)
        g_writes.emplace_back(static_cast<const char *>(buf), size_t(n));
    return n;
}

bool log_writes(FwConn *fw)
{
    static const IOFuncs funcs{nullptr, logged_write, nullptr, nullptr, nullptr};
    auto *log = new WriteLog{};
    if (fwasync_push_transport(fw, &funcs, log, [](void *p) { delete static_cast<WriteLog *>(p); }) == 0)
        return true;
    delete log;
    return false;
}

// Each datagram is answered from its handler, and the first one's handler
// also leaves a call to the loop that sends: the reader hands the rest of
// the read to a dispatch behind that call, and everything the turn sends
// still leaves in one write, in the order it was sent.
TEST_F(Reader, WhatATurnSendsAroundADueCallLeavesInOneWrite)
{
    open_two();
    g_writes.clear();
    ASSERT_TRUE(log_writes(first->comm->tcp->conn));
    static _NexalSession *call_session;
    call_session = second;
    on_demux = [&](_NexalSession *session, _NexalDatagram *) {
        const int n = int(received.size());
        ASSERT_EQ(nexal_send_simple_datagram(session, 0x430 + n, nullptr, 0), 0);
        if (n == 1)
            T_event_sched_e(
                loop, 0, [](void *) { nexal_send_simple_datagram(call_session, 0x42f, nullptr, 0); },
                nullptr);
    };
    send_four();
    ASSERT_TRUE(run_until([&] { return received.size() == 4; }));
    turns(3);
    on_demux = nullptr;
    // The types of the datagrams in each write.
    std::vector<std::vector<int>> types;
    for (const std::string &w : g_writes) {
        types.emplace_back();
        for (size_t at = 0; at + 12 <= w.size(); at += 12)
            types.back().push_back(uint8_t(w[at + 6]) << 8 | uint8_t(w[at + 7]));
    }
    EXPECT_EQ(types, (std::vector<std::vector<int>>{{0x431, 0x42f, 0x432, 0x433, 0x434}}));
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

// The bytes of the session's connection that the socket holds unread.
int unread(const _NexalSession *session)
{
    int bytes = -1;
    ioctl(session->comm->tcp->conn->fd, FIONREAD, &bytes);
    return bytes;
}

// A read that gave way to a due call holds the rest of its datagrams: they
// are handed on at once, also with reading suspended, while what the peer
// sent after them stays in the socket until reading resumes.
TEST_F(Reader, DeliveringHandsOnWhatAReadHoldsAndReadsNothingMore)
{
    open_two();
    on_demux = [&](_NexalSession *, _NexalDatagram *) {
        if (received.size() == 1)
            T_event_sched_e(loop, 0, note_call, nullptr);
    };
    send_four();
    ASSERT_TRUE(run_until([&] { return !received.empty(); }));
    ASSERT_EQ(received.size(), 1u) << "the due call took its turn";
    ASSERT_EQ(nexal_suspend_session_read(first), 0);
    const std::string fifth = encode(0x414, first->id, "e");
    ASSERT_TRUE(conn->send(fifth));
    ASSERT_TRUE(run_until([&] { return unread(first) == int(fifth.size()); }));

    EXPECT_EQ(nexal_deliver_session_read(first), 0);
    std::string order;
    for (const Received &r : received)
        order += r.body;
    EXPECT_EQ(order, "abcd") << "handed on within the call";
    turns(5);
    EXPECT_EQ(received.size(), 4u);
    EXPECT_EQ(unread(first), int(fifth.size())) << "read while suspended";
    EXPECT_EQ(nexal_deliver_session_read(first), 0) << "nothing held";

    ASSERT_EQ(nexal_resume_session_read(first), 0);
    ASSERT_TRUE(run_until([&] { return received.size() == 5; }));
    EXPECT_EQ(received[4].body, "e");
}

// Another descriptor's handler that suspends the session's reading, in a
// turn whose wait found both ready: the connection is not read in that turn.
TEST_F(Reader, ASuspensionKeepsAConnectionFoundReadyInTheSameTurnUnread)
{
    open_two();
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    static _NexalSession *to_suspend;
    to_suspend = first;
    // Registered after the connection: the select walk, newest first,
    // reaches it before the connection.
    T_event_set_socket_e(
        loop, pipe_fds[0],
        [](int fd, void *) {
            char byte;
            EXPECT_EQ(read(fd, &byte, 1), 1);
            nexal_suspend_session_read(to_suspend);
            return 1;
        },
        nullptr);
    send_four();
    ASSERT_EQ(write(pipe_fds[1], "s", 1), 1);
    pollfd ready = {first->comm->tcp->conn->fd, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1);
    rawpeer::turn(loop);
    EXPECT_TRUE(received.empty()) << "read in the turn that suspended it";
    EXPECT_GT(unread(first), 0);
    T_event_del_socket_e(loop, pipe_fds[0]);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    ASSERT_EQ(nexal_resume_session_read(first), 0);
    ASSERT_TRUE(run_until([&] { return received.size() == 4; }));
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
