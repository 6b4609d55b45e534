// Buffered connections over socket pairs: input modes, output layouts, the
// re-dispatch limit, the handler stack, transports and close reasons.
#include <arpa/inet.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "fwasync_fixture.h"
#include "runtime/conn/internal/fwasync_int.h"
#include "runtime/loop/internal/events_backend.h"

namespace {

// Per-connection test state, kept as the connection's opaque; the handler
// forwards to fn.
struct Rec {
    std::function<int(FwConn *, void *, int)> fn;
    std::vector<std::string> got;
    int drains = 0;
    int ends = 0;
    int close_reason = -1;
};

int tramp(FwConn *c, void *data, int len)
{
    return static_cast<Rec *>(c->opaque)->fn(c, data, len);
}

void on_end(FwConn *c)
{
    Rec *r = static_cast<Rec *>(c->opaque);
    r->ends++;
    r->close_reason = c->close_reason;
}

class ConnTest : public FwasyncTest {
protected:
    FwConn *open(Rec &rec)
    {
        make_pair(sv);
        FwConn *c = fwasync_new_conn_e(env, sv[0]);
        EXPECT_NE(c, nullptr);
        c->handler = tramp;
        c->end_cb = on_end;
        fwasync_set_opaque(c, &rec, nullptr);
        return c;
    }
    void put(const std::string &s) { ASSERT_EQ(write(sv[1], s.data(), s.size()), ssize_t(s.size())); }
    // Ends the connection and waits for its teardown while rec still lives.
    void finish(FwConn *c, Rec &rec)
    {
        fwasync_end_conn(c);
        EXPECT_TRUE(run_until([&] { return rec.ends == 1; }));
    }

    int sv[2] = {-1, -1};
};

TEST_F(ConnTest, ExactReadIsDeliveredOnceAcrossSplitWritesUnlessPartial)
{
    struct Case {
        uint32_t mode;
        std::vector<std::string> expect;
    };
    for (const Case &tc : {Case{0, {"0123456789"}}, Case{FWASYNC_PARTIAL, {"012", "0123456789"}}}) {
        Rec rec;
        FwConn *c = open(rec);
        fwasync_conn_set_mode(c, tc.mode);
        rec.fn = [&](FwConn *cc, void *d, int n) {
            rec.got.emplace_back(static_cast<char *>(d), size_t(n));
            if (n == 10)
                fwasync_conn_get(cc, 10);
            return 1;
        };
        fwasync_conn_get(c, 10);
        fwasync_set_events(c);
        put("012");
        run_turns(3);
        put("3456789");
        ASSERT_TRUE(run_until([&] { return rec.got.size() == tc.expect.size(); })) << tc.mode;
        run_turns(2);
        EXPECT_EQ(rec.got, tc.expect) << "mode " << tc.mode;
        finish(c, rec);
    }
}

TEST_F(ConnTest, LineModeSplitsLinesAndJoinsCrLfOnlyWhenAsked)
{
    struct Case {
        std::string input;
        uint32_t mode;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"ab\r\ncd\n", 0, {"ab", "", "cd"}},
        {"ab\r\ncd\n", FWASYNC_CRLF, {"ab", "cd"}},
        {"a\rb\n", FWASYNC_CRLF, {"a\rb"}},
        {std::string("one\0two\n", 8), 0, {"one", "two"}},
    };
    for (const Case &tc : cases) {
        Rec rec;
        FwConn *c = open(rec);
        fwasync_conn_set_mode(c, FWASYNC_LINE_MODE | FWASYNC_PARTIAL | tc.mode);
        rec.fn = [&](FwConn *, void *d, int n) {
            rec.got.emplace_back(static_cast<char *>(d), size_t(n));
            return 1;
        };
        fwasync_conn_get(c, 64);
        fwasync_set_events(c);
        put(tc.input);
        ASSERT_TRUE(run_until([&] { return rec.got.size() >= tc.lines.size(); })) << tc.input;
        run_turns(2);
        EXPECT_EQ(rec.got, tc.lines) << tc.input;
        finish(c, rec);
    }
}

// The start of a line that follows a delivered line stays held when the
// handler asks for more input, and is completed by the next bytes.
TEST_F(ConnTest, LineModeKeepsTheStartOfTheNextLineWhenTheHandlerAsksAgain)
{
    Rec rec;
    FwConn *c = open(rec);
    fwasync_conn_set_mode(c, FWASYNC_LINE_MODE);
    rec.fn = [&](FwConn *cc, void *d, int n) {
        rec.got.emplace_back(static_cast<char *>(d), size_t(n));
        if (rec.got.size() == 1)
            fwasync_conn_get(cc, 8);
        return 1;
    };
    fwasync_conn_get(c, 8);
    fwasync_set_events(c);
    put("ab\ncdefg");
    ASSERT_TRUE(run_until([&] { return rec.got.size() == 1; }));
    put("h\nx");
    run_until([&] { return rec.got.size() == 3; }, 500);
    EXPECT_EQ(rec.got, (std::vector<std::string>{"ab", "cdefgh", "x"}));
    finish(c, rec);
}

TEST_F(ConnTest, LineModeFullBufferGoesOutWholeAsPartialLine)
{
    Rec rec;
    FwConn *c = open(rec);
    fwasync_conn_set_mode(c, FWASYNC_LINE_MODE);
    std::string terminated;
    rec.fn = [&](FwConn *cc, void *d, int n) {
        rec.got.emplace_back(static_cast<char *>(d), size_t(n));
        terminated = static_cast<char *>(d);
        fwasync_conn_get(cc, 4);
        return 1;
    };
    fwasync_conn_get(c, 4);
    fwasync_set_events(c);
    put("abcdef");
    ASSERT_TRUE(run_until([&] { return rec.got.size() == 1; }));
    EXPECT_EQ(rec.got[0], "abcd");
    EXPECT_EQ(terminated, "abcd");
    finish(c, rec);
}

TEST_F(ConnTest, OutputLayoutsOnTheWire)
{
    Rec rec;
    FwConn *c = open(rec);
    rec.fn = [&](FwConn *cc, void *d, int) {
        if (!d)
            rec.drains++;
        fwasync_pause_async(cc);
        return 1;
    };
    ASSERT_EQ(fwasync_conn_send_buf(c, "hello", 5), 0);
    ASSERT_EQ(fwasync_conn_send_str(c, "abc"), 0);
    ASSERT_EQ(fwasync_conn_send_int(c, 0x01020304), 0);
    ASSERT_EQ(fwasync_conn_send(c, "", 0), 0);
    fwasync_set_events(c);
    const std::string expect("\0\0\0\5hello\0\0\0\4abc\0\1\2\3\4", 21);
    EXPECT_TRUE(run_until([&] { return rec.drains > 0; }));
    EXPECT_EQ(read_all(sv[1], expect.size()), expect);
    EXPECT_EQ(rec.drains, 1) << "the drain call came after everything went out";

    // A length-prefixed send that does not fit withdraws its prefix.
    fwasync_conn_set_maxbuf(c, 8);
    const std::string big(2000, 'b');
    EXPECT_EQ(fwasync_conn_send_buf(c, big.data(), int(big.size())), -1);
    EXPECT_EQ(c->out_len, 0u);
    EXPECT_EQ(fwasync_conn_send(c, "x", -1), -1);
    // The check before a send makes room within the limit but queues nothing.
    EXPECT_EQ(fwasync_conn_pre_send_check(c, 5), 0);
    EXPECT_EQ(fwasync_conn_pre_send_check(c, int(big.size())), -1);
    EXPECT_EQ(c->out_len, 0u);
    // A closing connection takes nothing more.
    fwasync_end_conn(c);
    EXPECT_EQ(fwasync_conn_pre_send_check(c, 1), -1);
    EXPECT_EQ(fwasync_conn_send(c, "x", 1), -1);
    finish(c, rec);
}

TEST_F(ConnTest, RequestAtTheLimitIsAcceptedOneAboveEndsTheConnection)
{
    Rec rec;
    FwConn *c = open(rec);
    fwasync_conn_set_maxbuf(c, 16);
    EXPECT_EQ(fwasync_conn_get(c, 16), 0);
    EXPECT_EQ(c->closing, 0);
    EXPECT_EQ(fwasync_conn_get(c, 17), -1);
    EXPECT_EQ(c->closing, 1);
    EXPECT_TRUE(run_until([&] { return rec.ends == 1; }));
}

TEST_F(ConnTest, IdleHandlerIsCalled101TimesThenEndedUnlessOneCallPerEvent)
{
    struct Case {
        uint32_t mode;
        int calls;
        bool ended;
    };
    for (const Case &tc : {Case{0, 101, true}, Case{FWASYNC_ONE_CALL, 1, false}}) {
        Rec rec;
        FwConn *c = open(rec);
        fwasync_conn_set_mode(c, tc.mode);
        int calls = 0;
        rec.fn = [&](FwConn *, void *, int) {
            calls++;
            return 1;
        };
        fwasync_conn_get(c, 2);
        fwasync_set_events(c);
        put("xy");
        ASSERT_TRUE(run_until([&] { return calls > 0; }));
        run_turns(3);
        EXPECT_EQ(calls, tc.calls) << tc.mode;
        EXPECT_EQ(rec.ends == 1, tc.ended) << tc.mode;
        if (!tc.ended)
            finish(c, rec);
    }
}

TEST_F(ConnTest, HandlerResultsEndTheConnectionFromEitherDispatch)
{
    // 0 and -1 end the connection at once; a drain handler that goes on
    // without new work is a runaway, as on the input side.
    struct Case {
        bool input;
        int rc;
        int calls;
    };
    for (const Case &tc :
         {Case{true, 0, 1}, Case{true, -1, 1}, Case{false, 0, 1}, Case{false, -1, 1}, Case{false, 1, 101}}) {
        Rec rec;
        FwConn *c = open(rec);
        int calls = 0;
        rec.fn = [&](FwConn *, void *, int) {
            calls++;
            return tc.rc;
        };
        if (tc.input) {
            fwasync_conn_get(c, 2);
            put("xy");
        } else {
            fwasync_conn_send(c, "xy", 2);
        }
        fwasync_set_events(c);
        ASSERT_TRUE(run_until([&] { return rec.ends == 1; })) << tc.input << " " << tc.rc;
        EXPECT_EQ(calls, tc.calls) << tc.input << " " << tc.rc;
    }
}

TEST_F(ConnTest, HandlerThatEndsItsConnectionIsNotCalledAgain)
{
    Rec rec;
    FwConn *c = open(rec);
    fwasync_conn_set_mode(c, FWASYNC_LINE_MODE | FWASYNC_PARTIAL);
    int calls = 0;
    rec.fn = [&](FwConn *cc, void *, int) {
        calls++;
        fwasync_end_conn(cc);
        return 1;
    };
    fwasync_conn_get(c, 64);
    fwasync_set_events(c);
    put("one\ntwo\nthree\n");
    ASSERT_TRUE(run_until([&] { return rec.ends == 1; }));
    EXPECT_EQ(calls, 1);
}

TEST_F(ConnTest, ResumingAnEndedConnectionSchedulesNothing)
{
    // The teardown is due first; a dispatch scheduled after it would run on
    // freed memory.
    Rec rec;
    FwConn *c = open(rec);
    rec.fn = [](FwConn *, void *, int) { return 1; };
    fwasync_conn_get(c, 4);
    fwasync_conn_send(c, "x", 1);
    fwasync_conn_suspend_read(c);
    fwasync_conn_suspend_write(c);
    fwasync_end_conn(c);
    fwasync_conn_resume_read(c);
    fwasync_conn_resume_write(c);
    EXPECT_EQ(fwasync_resume_async(c), 0);
    ASSERT_TRUE(run_until([&] { return rec.ends == 1; }));
    run_turns(2);
}

TEST_F(ConnTest, SuspendedSidesWaitAndResumedReadDeliversWhatIsHeldFirst)
{
    Rec rec;
    FwConn *c = open(rec);
    fwasync_conn_set_mode(c, FWASYNC_PARTIAL);
    rec.fn = [&](FwConn *, void *d, int n) {
        if (d)
            rec.got.emplace_back(static_cast<char *>(d), size_t(n));
        else
            rec.drains++;
        return 1;
    };
    fwasync_conn_get(c, 8);
    fwasync_set_events(c);
    put("abcd");
    ASSERT_TRUE(run_until([&] { return rec.got.size() == 1; }));
    // Resuming a side that is not suspended changes nothing.
    fwasync_conn_resume_read(c);
    fwasync_conn_resume_write(c);
    run_turns(2);
    EXPECT_EQ(rec.got.size(), 1u);
    EXPECT_EQ(rec.drains, 0);

    fwasync_conn_send(c, "xy", 2);
    EXPECT_EQ(fwasync_is_active(c), 3);
    fwasync_conn_suspend_read(c);
    EXPECT_EQ(fwasync_is_active(c), 2);
    fwasync_conn_suspend_write(c);
    EXPECT_EQ(fwasync_is_active(c), 0);
    fwasync_set_events(c);
    put("ef");
    run_turns(3);
    char byte;
    EXPECT_EQ(recv(sv[1], &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(rec.got.size(), 1u);

    // The resumed dispatch hands over the held bytes before it reads again.
    fwasync_conn_resume_read(c);
    EXPECT_EQ(fwasync_is_active(c), 1);
    ASSERT_TRUE(run_until([&] { return rec.got.size() == 3; }));
    EXPECT_EQ(rec.got, (std::vector<std::string>{"abcd", "abcd", "abcdef"}));
    EXPECT_EQ(rec.drains, 0);

    fwasync_conn_resume_write(c);
    EXPECT_TRUE(run_until([&] { return rec.drains == 1; }));
    EXPECT_EQ(read_all(sv[1], 2), "xy");
    finish(c, rec);
}

// What a reader in keep mode left held goes to its handler at once, also
// with reading suspended and without a read; the handler's own dispatch, and
// a reader that does not keep its input, are refused.
TEST_F(ConnTest, HeldInputIsDeliveredAtOnceWithoutAReadButNotFromItsOwnDispatch)
{
    Rec rec;
    FwConn *c = open(rec);
    fwasync_conn_set_mode(c, FWASYNC_ONE_CALL | FWASYNC_PARTIAL | FWASYNC_KEEP);
    std::vector<int> inner;
    rec.fn = [&](FwConn *cc, void *d, int n) {
        rec.got.emplace_back(static_cast<char *>(d), size_t(n));
        inner.push_back(fwasync_conn_deliver_held(cc));
        // Takes out two bytes and holds the rest.
        fwasync_conn_reset_read_bytes(cc, 2);
        fwasync_conn_suspend_read(cc);
        return 1;
    };
    fwasync_conn_get(c, 16);
    fwasync_set_events(c);
    put("abcd");
    ASSERT_TRUE(run_until([&] { return rec.got.size() == 1; }));
    put("ef");
    run_turns(3);
    EXPECT_EQ(rec.got.size(), 1u) << "read while suspended";

    EXPECT_EQ(fwasync_conn_deliver_held(c), 0);
    EXPECT_EQ(rec.got, (std::vector<std::string>{"abcd", "cd"}));
    EXPECT_EQ(inner, (std::vector<int>{-1, -1}));
    char unread[4];
    EXPECT_EQ(recv(sv[0], unread, sizeof(unread), MSG_PEEK | MSG_DONTWAIT), 2) << "read by the delivery";
    finish(c, rec);

    Rec whole;
    FwConn *plain = open(whole);
    whole.fn = [](FwConn *, void *, int) { return 1; };
    fwasync_conn_get(plain, 4);
    EXPECT_EQ(fwasync_conn_deliver_held(plain), -1) << "not in keep mode";
    finish(plain, whole);
}

TEST_F(ConnTest, KeptRequestIsDeliveredAgainAndNotTakenForEndOfInput)
{
    // With the request kept after delivery nothing is missing at the next
    // readiness: the held bytes come again instead of a zero-byte read that
    // would look like the peer's end.
    Rec rec;
    FwConn *c = open(rec);
    fwasync_conn_set_mode(c, FWASYNC_KEEP);
    int calls = 0;
    rec.fn = [&](FwConn *cc, void *d, int n) {
        rec.got.emplace_back(static_cast<char *>(d), size_t(n));
        if (++calls == 2) {
            fwasync_conn_reset_read(cc);
            fwasync_conn_get(cc, 4);
        }
        return 1;
    };
    fwasync_conn_get(c, 4);
    fwasync_set_events(c);
    put("abcd");
    ASSERT_TRUE(run_until([&] { return calls == 1; }));
    put("efgh");
    ASSERT_TRUE(run_until([&] { return calls >= 3; }));
    EXPECT_EQ(rec.got, (std::vector<std::string>{"abcd", "abcd", "efgh"}));
    EXPECT_EQ(c->closing, 0);
    EXPECT_EQ(rec.ends, 0);
    finish(c, rec);
}

TEST_F(ConnTest, CloseReasons)
{
    signal(SIGPIPE, SIG_IGN);
    struct Case {
        const char *what;
        int reason;
    };
    for (const Case &tc : {Case{"peer closed", FWASYNC_CLOSE_PEER}, Case{"write failed", FWASYNC_CLOSE_WRITE},
                           Case{"timed out", FWASYNC_CLOSE_NONE}}) {
        Rec rec;
        FwConn *c = open(rec);
        rec.fn = [](FwConn *, void *, int) { return 1; };
        if (tc.reason == FWASYNC_CLOSE_PEER) {
            fwasync_conn_get(c, 4);
        } else if (tc.reason == FWASYNC_CLOSE_WRITE) {
            shutdown(sv[1], SHUT_RD);
            fwasync_conn_send(c, "data", 4);
        } else {
            fwasync_conn_get(c, 4);
            fwasync_set_timeout(c, 30);
        }
        fwasync_set_events(c);
        if (tc.reason == FWASYNC_CLOSE_PEER)
            shutdown(sv[1], SHUT_WR);
        ASSERT_TRUE(run_until([&] { return rec.ends == 1; })) << tc.what;
        EXPECT_EQ(rec.close_reason, tc.reason) << tc.what;
    }
}

TEST_F(ConnTest, OutputToAnIdleSocketLeavesAtOnceAndDrainsOnceFromTheLoop)
{
    signal(SIGPIPE, SIG_IGN);
    Rec rec;
    FwConn *c = open(rec);
    rec.fn = [&](FwConn *cc, void *data, int len) {
        if (!data) {
            rec.drains++;
            return fwasync_conn_get(cc, 1) < 0 ? -1 : 1;
        }
        rec.got.emplace_back(static_cast<char *>(data), size_t(len));
        // The answer leaves in the turn that read the question.
        return fwasync_conn_send(cc, "A", 1) < 0 ? -1 : 1;
    };

    // Sends of one step go out together when the events are brought in
    // line; the drained call waits for the loop.
    ASSERT_EQ(fwasync_conn_send_buf(c, "ping", 4), 0);
    fwasync_set_events(c);
    EXPECT_EQ(read_all_nonblock(sv[1]), std::string("\0\0\0\4ping", 8));
    EXPECT_EQ(rec.drains, 0);
    ASSERT_TRUE(run_until([&] { return rec.drains == 1; }));

    put("Q");
    T_event_mainloop_iter(env);
    ASSERT_EQ(rec.got, std::vector<std::string>{"Q"});
    EXPECT_EQ(read_all_nonblock(sv[1]), "A");
    ASSERT_TRUE(run_until([&] { return rec.drains == 2; }));
    run_turns(2);
    EXPECT_EQ(rec.drains, 2);

    // Output dropped after it left takes its drained call with it.
    fwasync_conn_done_read(c);
    ASSERT_EQ(fwasync_conn_send(c, "x", 1), 0);
    fwasync_set_events(c);
    fwasync_conn_done_write(c);
    fwasync_set_events(c);
    run_turns(2);
    EXPECT_EQ(read_all_nonblock(sv[1]), "x");
    EXPECT_EQ(rec.drains, 2);

    // More than one write takes: the rest follows socket readiness, in
    // order, and the drained call comes once, after the last byte.
    std::string big(1 << 20, '\0');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = char('a' + i % 23);
    ASSERT_EQ(fwasync_conn_send(c, big.data(), int(big.size())), 0);
    fwasync_set_events(c);
    std::string seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (rec.drains == 2 && std::chrono::steady_clock::now() < end) {
        run_turns(1);
        seen += read_all_nonblock(sv[1]);
    }
    seen += read_all_nonblock(sv[1]);
    EXPECT_EQ(rec.drains, 3);
    EXPECT_TRUE(seen == big) << seen.size();

    // A write that fails is reported by the loop, not inside the caller.
    shutdown(sv[1], SHUT_RD);
    fwasync_conn_done_read(c);
    ASSERT_EQ(fwasync_conn_send(c, "late", 4), 0);
    fwasync_set_events(c);
    EXPECT_EQ(c->closing, 0);
    EXPECT_EQ(rec.ends, 0);
    ASSERT_TRUE(run_until([&] { return rec.ends == 1; }));
    EXPECT_EQ(rec.close_reason, FWASYNC_CLOSE_WRITE);
    EXPECT_EQ(rec.drains, 3);
}

TEST_F(ConnTest, AnAnswerWaitsForTheDrainedCallOfTheMessageItAnswers)
{
    // The first drained call, run by the loop before it polls, sends the
    // next message and asks for its answer in the same step. The answer is
    // readable in that very poll, before the second drained call has run
    // (a fast peer; here it is in the socket already).
    Rec rec;
    FwConn *c = open(rec);
    std::vector<std::string> order;
    rec.fn = [&](FwConn *cc, void *data, int len) {
        order.push_back(data ? "in:" + std::string(static_cast<char *>(data), size_t(len)) : "drained");
        if (!data && order.size() == 1 && fwasync_conn_send(cc, "2", 1) < 0)
            return -1;
        fwasync_conn_get(cc, 1);
        return 1;
    };
    ASSERT_EQ(fwasync_conn_send(c, "1", 1), 0);
    fwasync_set_events(c);
    ASSERT_EQ(read_all_nonblock(sv[1]), "1");
    put("R");
    ASSERT_TRUE(run_until([&] { return order.size() == 3; }));
    run_turns(2);
    EXPECT_EQ(order, (std::vector<std::string>{"drained", "drained", "in:R"}));
    EXPECT_EQ(read_all_nonblock(sv[1]), "2");
    finish(c, rec);
}

TEST_F(ConnTest, TimeoutHandlerKeepsTheConnectionWhileItReturnsOne)
{
    Rec rec;
    FwConn *c = open(rec);
    c->timeout_handler = [](FwConn *cc, void *, int) {
        return ++static_cast<Rec *>(cc->opaque)->drains < 3 ? 1 : 0;
    };
    rec.fn = [](FwConn *, void *, int) { return 1; };
    fwasync_conn_get(c, 4);
    fwasync_set_timeout(c, 20);
    fwasync_set_events(c);
    ASSERT_TRUE(run_until([&] { return rec.ends == 1; }));
    EXPECT_EQ(rec.drains, 3) << "re-armed after each 1, ended after the 0";
}

TEST_F(ConnTest, TimeoutSwitchedOffCancelsThePendingExpiry)
{
    Rec rec;
    FwConn *c = open(rec);
    rec.fn = [](FwConn *, void *, int) { return 1; };
    fwasync_conn_get(c, 4);
    fwasync_set_timeout(c, 20);
    fwasync_set_events(c);
    fwasync_set_timeout(c, 0);
    fwasync_set_events(c);
    EXPECT_FALSE(run_until([&] { return rec.ends == 1; }, 200))
        << "ended by a time-out that was switched off";
    finish(c, rec);
}

// Handler stack: levels save and restore handler, value, end callback and
// opaque; teardown runs the saved end callbacks and frees saved opaques.
int stack_frees;
int stack_ends;
void count_free(void *)
{
    stack_frees++;
}
void count_end(FwConn *)
{
    stack_ends++;
}
int handler_a(FwConn *, void *, int)
{
    return 1;
}
int handler_b(FwConn *, void *, int)
{
    return 1;
}

TEST_F(ConnTest, HandlerStackPushAndPop)
{
    make_pair(sv);
    FwConn *c = fwasync_new_conn_e(env, sv[0]);
    int a_state = 0, b_state = 0;
    c->handler = handler_a;
    c->end_cb = count_end;
    c->value = 5;
    fwasync_set_opaque(c, &a_state, count_free);
    stack_frees = stack_ends = 0;

    ASSERT_EQ(fwasync_handler_call(c, handler_b, 42), 1);
    EXPECT_EQ(c->handler, handler_b);
    EXPECT_EQ(c->value, 0);
    EXPECT_EQ(c->opaque, nullptr);
    EXPECT_EQ(c->end_cb, nullptr);
    fwasync_set_opaque(c, &b_state, count_free);

    ASSERT_EQ(fwasync_handler_return(c), 1);
    EXPECT_EQ(stack_frees, 1) << "the popped level's opaque is released";
    EXPECT_EQ(c->handler, handler_a);
    EXPECT_EQ(c->value, 42);
    EXPECT_EQ(c->opaque, &a_state);
    EXPECT_EQ(c->end_cb, count_end);
    EXPECT_EQ(fwasync_handler_return(c), -1);

    // Two levels deep at teardown: every end callback and opaque once.
    ASSERT_EQ(fwasync_handler_call(c, handler_b, 1), 1);
    fwasync_set_opaque(c, &b_state, count_free);
    c->end_cb = count_end;
    ASSERT_EQ(fwasync_handler_call(c, handler_a, 2), 1);
    fwasync_end_conn(c);
    run_turns(2);
    EXPECT_EQ(stack_ends, 2);
    EXPECT_EQ(stack_frees, 3);

    // A saved end callback that returns from a level during teardown: the
    // level below still gets its end callback and its opaque is released.
    make_pair(sv);
    c = fwasync_new_conn_e(env, sv[0]);
    stack_frees = stack_ends = 0;
    c->end_cb = count_end;
    fwasync_set_opaque(c, &a_state, count_free);
    ASSERT_EQ(fwasync_handler_call(c, handler_b, 1), 1);
    fwasync_set_opaque(c, &b_state, count_free);
    c->end_cb = [](FwConn *cc) {
        stack_ends++;
        fwasync_handler_return(cc);
    };
    ASSERT_EQ(fwasync_handler_call(c, handler_a, 2), 1);
    fwasync_end_conn(c);
    run_turns(2);
    EXPECT_EQ(stack_ends, 2);
    EXPECT_EQ(stack_frees, 2);
}

// A layer that XORs every byte: on output in place as bytes are queued, on
// input as they are read. Its state record starts with the chain link.
struct XorLayer {
    void *link;
    unsigned char key;
    int *freed;
};

int xor_read(void *st, void *buf, int len)
{
    int n = ConnIO_chain_read_prev(st, buf, len);
    for (int i = 0; i < n; i++)
        static_cast<unsigned char *>(buf)[i] ^= static_cast<XorLayer *>(st)->key;
    return n;
}

int xor_outbuf(void *st, void *bytes, int len)
{
    for (int i = 0; i < len; i++)
        static_cast<unsigned char *>(bytes)[i] ^= static_cast<XorLayer *>(st)->key;
    return ConnIO_chain_process_outbuf_prev(st, bytes, len);
}

void xor_free(void *st)
{
    XorLayer *layer = static_cast<XorLayer *>(st);
    (*layer->freed)++;
    // Freeing the record that holds the link: the release step must have read
    // the link before this.
    delete layer;
}

TEST_F(ConnTest, StackedTransportsTransformBytesAndAreReleasedOnce)
{
    Rec rec;
    FwConn *c = open(rec);
    int freed = 0;
    const IOFuncs layer_funcs{xor_read, nullptr, xor_outbuf, nullptr, nullptr};
    ASSERT_EQ(fwasync_push_transport(c, &layer_funcs, new XorLayer{nullptr, 0x20, &freed}, xor_free), 0);
    ASSERT_EQ(fwasync_push_transport(c, &layer_funcs, new XorLayer{nullptr, 0x01, &freed}, xor_free), 0);

    rec.fn = [&](FwConn *cc, void *d, int n) {
        if (!d)
            rec.drains++;
        else
            rec.got.emplace_back(static_cast<char *>(d), size_t(n));
        fwasync_conn_get(cc, 3);
        return 1;
    };
    fwasync_conn_send(c, "abc", 3);
    fwasync_conn_get(c, 3);
    fwasync_set_events(c);
    ASSERT_TRUE(run_until([&] { return rec.drains == 1; }));
    EXPECT_EQ(read_all(sv[1], 3), std::string("@CB")) << "abc XOR 0x21";
    put("@CB");
    ASSERT_TRUE(run_until([&] { return rec.got.size() == 1; }));
    EXPECT_EQ(rec.got[0], "abc");

    fwasync_end_conn(c);
    ASSERT_TRUE(run_until([&] { return rec.ends == 1; }));
    run_turns(1);
    EXPECT_EQ(freed, 2);
}

int plain_frees;
void plain_free(void *)
{
    plain_frees++;
}

TEST_F(ConnTest, PopRestoresTheLowerTransportAndReplacingReleasesTheOld)
{
    make_pair(sv);
    FwConn *c = fwasync_new_conn_e(env, sv[0]);
    IOFuncs *funcs = CreateIOFuncs(nullptr, nullptr, nullptr, nullptr, nullptr);
    int s1 = 0, s2 = 0, freed = 0;
    plain_frees = 0;
    ASSERT_EQ(fwasync_set_transport(c, funcs, &s1, plain_free), 0);
    ConnIO *base = c->transport;

    XorLayer *layer = new XorLayer{nullptr, 1, &freed};
    const IOFuncs layer_funcs{xor_read, nullptr, xor_outbuf, nullptr, nullptr};
    ASSERT_EQ(fwasync_push_transport(c, &layer_funcs, layer, xor_free), 0);
    EXPECT_NE(c->transport, base);
    ASSERT_EQ(fwasync_pop_transport(layer), 0);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(c->transport, base);
    EXPECT_EQ(fwasync_get_transport_opaque(c), &s1);

    ASSERT_EQ(fwasync_set_transport(c, funcs, &s2, plain_free), 0);
    EXPECT_EQ(plain_frees, 1) << "the replaced transport is released";
    fwasync_end_conn(c);
    run_turns(2);
    EXPECT_EQ(plain_frees, 2);
    DestroyIOFuncs(funcs);
}

// A transport whose read reports the retry code, then fails with EIO.
int retry_reads;
int retry_then_fail(void *, void *, int)
{
    if (++retry_reads == 1)
        return FWASYNC_TRANSPORT_RETRY;
    errno = EIO;
    return -1;
}

TEST_F(ConnTest, TransportRetryWaitsAndReadFailureEndsWithReadReason)
{
    Rec rec;
    FwConn *c = open(rec);
    rec.fn = [](FwConn *, void *, int) { return 1; };
    IOFuncs *funcs = CreateIOFuncs(retry_then_fail, nullptr, nullptr, nullptr, nullptr);
    retry_reads = 0;
    fwasync_set_transport(c, funcs, nullptr, nullptr);
    fwasync_conn_get(c, 4);
    fwasync_set_events(c);
    put("x");
    ASSERT_TRUE(run_until([&] { return retry_reads == 1; }));
    EXPECT_EQ(c->closing, 0);
    put("y");
    ASSERT_TRUE(run_until([&] { return rec.ends == 1; }));
    EXPECT_EQ(rec.close_reason, FWASYNC_CLOSE_READ);
    DestroyIOFuncs(funcs);
}

// A transport that already holds decrypted input, as a TLS layer does after
// reading a whole record: the socket never becomes readable for it.
struct HeldInput {
    std::string bytes;
};

int held_read(void *st, void *buf, int len)
{
    std::string &b = static_cast<HeldInput *>(st)->bytes;
    int n = std::min(len, int(b.size()));
    memcpy(buf, b.data(), size_t(n));
    b.erase(0, size_t(n));
    return n;
}

int held_pending(void *st)
{
    return !static_cast<HeldInput *>(st)->bytes.empty();
}

TEST_F(ConnTest, InputHeldByTheTransportIsDeliveredWithoutSocketReadiness)
{
    Rec rec;
    FwConn *c = open(rec);
    HeldInput held{"hello world"};
    IOFuncs *funcs = CreateIOFuncs(held_read, nullptr, nullptr, nullptr, held_pending);
    fwasync_set_transport(c, funcs, &held, nullptr);
    rec.fn = [&](FwConn *cc, void *d, int n) {
        rec.got.emplace_back(static_cast<char *>(d), size_t(n));
        fwasync_conn_get(cc, 6);
        return 1;
    };
    fwasync_conn_get(c, 5);
    fwasync_set_events(c);
    ASSERT_TRUE(run_until([&] { return rec.got.size() == 2; }));
    EXPECT_EQ(rec.got, (std::vector<std::string>{"hello", " world"}));
    finish(c, rec);
    DestroyIOFuncs(funcs);
}

TEST(FwasyncMaxbuf, NegativeOrMalformedValuesKeepTheDefault)
{
    struct Case {
        const char *text;
        uint32_t expect;
    };
    const Case cases[] = {
        {nullptr, 4194304}, {"", 4194304},    {"abc", 4194304},     {"-5", 4194304},
        {"12x", 4194304},   {"100", 4194304}, {"8388608", 8388608}, {"99999999999", 0xffffffffu},
    };
    for (const Case &tc : cases)
        EXPECT_EQ(fwasync__parse_maxbuf(tc.text), tc.expect) << (tc.text ? tc.text : "(unset)");
}

} // namespace

namespace {

// The same paths with the epoll back end: suspending, resuming, deleting and
// re-registering events must work alike. The back end is process-wide, so
// this runs in a child that chooses it first.
TEST_F(ConnTest, ReadWriteMoveAndCloseWithTheEpollBackEnd)
{
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Cases before this one in the same process may have fixed select.
        T_event__backend_reset();
        if (T_env_enable_epoll(1) != 1)
            _exit(77);
        fwd_env *other = fwd_env_init();
        T_event_register_pre_poll_handler_e(other, pre_poll, this);
        {
            Rec rec;
            FwConn *c = open(rec);
            rec.fn = [&](FwConn *cc, void *d, int n) {
                if (!d) {
                    rec.drains++;
                    fwasync_conn_get(cc, 6);
                } else {
                    rec.got.emplace_back(static_cast<char *>(d), size_t(n));
                    fwasync_conn_send(cc, d, n);
                }
                return 1;
            };
            fwasync_conn_get(c, 6);
            fwasync_set_events(c);
            put("pi");
            run_turns(2);
            put("ng-1");
            EXPECT_TRUE(run_until([&] { return rec.drains == 1; }));
            EXPECT_EQ(read_all(sv[1], 6), "ping-1");

            // Moved to another environment while a read is pending.
            EXPECT_EQ(fwasync_reset_conn(c), 0);
            EXPECT_EQ(fwasync_set_conn(c, other), 0);
            put("ping-2");
            EXPECT_TRUE(run_until([&] { return rec.drains == 2; }, 5000, other));
            EXPECT_EQ(rec.got, (std::vector<std::string>{"ping-1", "ping-2"}));
            EXPECT_EQ(read_all(sv[1], 6), "ping-2");

            shutdown(sv[1], SHUT_WR);
            EXPECT_TRUE(run_until([&] { return rec.ends == 1; }, 5000, other));
            EXPECT_EQ(rec.close_reason, FWASYNC_CLOSE_PEER);
        }
        fwd_env_destroy(other);
        exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "the wait back end is already fixed in this process";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
