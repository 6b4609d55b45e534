// A read dispatch that finds nothing to read must leave the read events armed
// for what the connection asks: after a pause and a resumption, and when the
// transport announced input it did not yet have. Loopback TCP, with each of
// the two wait back ends.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "fwasync_fixture.h"
#include "support/loop_child.h"

namespace {

// A connected loopback TCP pair: [0] non-blocking for the connection, [1]
// the test's own end. False when the system gives none.
bool tcp_pair(int sv[2])
{
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    bool ok = lfd >= 0 && bind(lfd, reinterpret_cast<sockaddr *>(&sa), len) == 0 && listen(lfd, 1) == 0 &&
              getsockname(lfd, reinterpret_cast<sockaddr *>(&sa), &len) == 0;
    sv[1] = ok ? socket(AF_INET, SOCK_STREAM, 0) : -1;
    ok = ok && sv[1] >= 0 && connect(sv[1], reinterpret_cast<sockaddr *>(&sa), len) == 0;
    sv[0] = ok ? accept(lfd, nullptr, nullptr) : -1;
    if (lfd >= 0)
        close(lfd);
    if (sv[0] < 0)
        return false;
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    return true;
}

// What the handler saw, and how the test drives it.
struct Peer {
    std::vector<std::string> got;
    int resumed_calls = 0;
    int ends = 0;
    fwd_env *env = nullptr;
};

// The owner goes on later, from a scheduled call, as an outside check that
// answers in a later turn of the loop does.
void resume_later(void *conn)
{
    fwasync_resume_async(static_cast<FwConn *>(conn));
}

// First message: the owner stops reading and pauses the connection until the
// scheduled call resumes it. The resumption's call (data, length 0) asks for
// the next message; the dispatch then reads on at once and finds nothing yet.
int on_input(FwConn *c, void *data, int len)
{
    Peer *p = static_cast<Peer *>(c->opaque);
    if (data && len == 0) {
        p->resumed_calls++;
        fwasync_conn_get(c, 4);
        return 1;
    }
    p->got.emplace_back(static_cast<char *>(data), size_t(len));
    if (p->got.size() == 1) {
        fwasync_conn_done_read(c);
        fwasync_pause_async(c);
        T_event_sched_e(p->env, 0, resume_later, c);
        return 1;
    }
    fwasync_conn_get(c, 4);
    return 1;
}

void count_peer_end(FwConn *c)
{
    static_cast<Peer *>(c->opaque)->ends++;
}

class RearmTest : public FwasyncTest {
protected:
    // One connection over a loopback pair, its handler's record and the
    // test's end of the pair.
    struct Setup {
        fwd_env *e = nullptr;
        Peer p;
        int sv[2] = {-1, -1};
        FwConn *c = nullptr;
    };

    // Runs body once per wait back end, each time in a child on an
    // environment of its own (nothing the parent's holds is shared), with a
    // new connection that it ends afterwards.
    void each_back_end(const std::function<void(Setup &)> &body)
    {
        for (int epoll : {0, 1}) {
            SCOPED_TRACE(epoll ? "epoll" : "select");
            RunInChild(epoll, [&] {
                Setup s;
                s.e = fwd_env_init();
                ASSERT_NE(s.e, nullptr);
                T_event_register_pre_poll_handler_e(s.e, pre_poll, this);
                s.c = tcp_pair(s.sv) ? fwasync_new_conn_e(s.e, s.sv[0]) : nullptr;
                ASSERT_NE(s.c, nullptr);
                s.p.env = s.e;
                s.c->handler = on_input;
                s.c->end_cb = count_peer_end;
                fwasync_set_opaque(s.c, &s.p, nullptr);
                body(s);
                fwasync_end_conn(s.c);
                EXPECT_TRUE(run_until([&] { return s.p.ends == 1; }, 5000, s.e));
                close(s.sv[1]);
                fwd_env_destroy(s.e);
            });
        }
    }

    // n turns of e's loop, none waiting longer than a tick.
    void turns(fwd_env *e, int n)
    {
        T_event_periodic_sched_e(e, kTickMs, tick, this);
        for (int i = 0; i < n; i++)
            T_event_mainloop_iter(e);
        T_event_desched_e(e, tick, this);
    }

    static void put(int fd, const std::string &s)
    {
        ASSERT_EQ(write(fd, s.data(), s.size()), ssize_t(s.size()));
    }
};

TEST_F(RearmTest, ResumedConnectionReadsTheNextMessageWithEitherBackEnd)
{
    each_back_end([&](Setup &s) {
        fwasync_conn_get(s.c, 4);
        fwasync_set_events(s.c);
        put(s.sv[1], "one.");
        // The resumption's call runs and its read finds nothing yet.
        ASSERT_TRUE(run_until([&] { return s.p.resumed_calls == 1; }, 5000, s.e));
        turns(s.e, 2);
        EXPECT_EQ(s.p.got.size(), 1u);
        put(s.sv[1], "two.");
        EXPECT_TRUE(run_until([&] { return s.p.got.size() == 2; }, 5000, s.e))
            << "the bytes after the resumption were never read";
        put(s.sv[1], "six.");
        EXPECT_TRUE(run_until([&] { return s.p.got.size() == 3; }, 5000, s.e));
        EXPECT_EQ(s.p.got, (std::vector<std::string>{"one.", "two.", "six."}));
        EXPECT_EQ(s.p.resumed_calls, 1);
    });
}

// A transport that says it holds input once, then finds it has none yet
// (its record is incomplete) and reads the socket from then on.
struct Announcing {
    int fd = -1;
    bool announced = false;
    int retries = 0;
    int reads = 0;
};

int announcing_read(void *st, void *buf, int len)
{
    Announcing *a = static_cast<Announcing *>(st);
    if (a->announced) {
        a->announced = false;
        a->retries++;
        return FWASYNC_TRANSPORT_RETRY;
    }
    a->reads++;
    return int(read(a->fd, buf, size_t(len)));
}

int announcing_pending(void *st)
{
    return static_cast<Announcing *>(st)->announced ? 1 : 0;
}

// Outlives the connections that use it: their teardown still reads it.
IOFuncs kAnnouncing = {announcing_read, nullptr, nullptr, nullptr, announcing_pending};

// The announced input sends the read to a scheduled dispatch while the read
// events stay suspended; when that read finds nothing, the events must be
// armed for the socket's next bytes.
TEST_F(RearmTest, AnnouncedInputThatIsNotThereLeavesTheReadArmedWithEitherBackEnd)
{
    each_back_end([&](Setup &s) {
        s.c->handler = [](FwConn *cc, void *d, int n) {
            static_cast<Peer *>(cc->opaque)->got.emplace_back(static_cast<char *>(d), size_t(n));
            fwasync_conn_get(cc, 4);
            return 1;
        };
        Announcing a{s.sv[0], true, 0};
        fwasync_set_transport(s.c, &kAnnouncing, &a, nullptr);
        fwasync_conn_get(s.c, 4);
        fwasync_set_events(s.c);
        ASSERT_TRUE(run_until([&] { return a.retries == 1; }, 5000, s.e));
        turns(s.e, 2);
        put(s.sv[1], "abcd");
        EXPECT_TRUE(run_until([&] { return s.p.got.size() == 1; }, 5000, s.e))
            << "the socket's bytes were never read";
        EXPECT_EQ(s.p.got, (std::vector<std::string>{"abcd"}));
    });
}

// Nothing is armed that must stay off: a connection paused while its
// scheduled dispatch is due does not take up its exception event again
// when that dispatch finds nothing, so urgent bytes are not read either.
TEST_F(RearmTest, PausedConnectionStaysOffWhenItsScheduledReadFindsNothing)
{
    each_back_end([&](Setup &s) {
        Announcing a{s.sv[0], true, 0};
        fwasync_set_transport(s.c, &kAnnouncing, &a, nullptr);
        fwasync_conn_get(s.c, 4);
        fwasync_set_events(s.c);
        fwasync_pause_async(s.c);
        ASSERT_TRUE(run_until([&] { return a.retries == 1; }, 5000, s.e));
        ASSERT_EQ(send(s.sv[1], "abcd", 4, MSG_OOB), 4);
        turns(s.e, 5);
        EXPECT_EQ(a.reads, 0) << "a paused connection was read";
        EXPECT_TRUE(s.p.got.empty());
    });
}

} // namespace
