// Servers on two loops, each turned by a thread of its own, serving one
// handle: a listening server on the near loop hands every other connection
// it accepts to a receiving server on the far loop. Meanwhile a third
// thread, the owner, takes and drops references on the handle and drops its
// reference on the receiving server, which a connection pinned to it keeps
// alive. So both counts move on three threads at once; ThreadSanitizer
// reports a count that is not atomic, and the sanitizers a server or handle
// freed while a connection still held it.
#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "sic/server/server_test_fixture.h"

namespace {

constexpr int kStorm = 120;    // connections from the storm's client
constexpr int kDropAfter = 40; // connections done when the owner drops the receiver
constexpr int kWaitMs = 20000;

// A loop turned by a thread of its own until the object goes.
class LoopThread {
public:
    explicit LoopThread(fwd_env *env) : env_(env), thread_([this] { run(); }) {}
    ~LoopThread()
    {
        done_ = true;
        thread_.join();
    }

private:
    // Wakes the loop so that it sees done_.
    static void tick(void *) {}
    void run()
    {
        T_event_periodic_sched_e(env_, 5, tick, this);
        while (!done_)
            T_event_mainloop_iter(env_);
        T_event_desched_e(env_, tick, this);
    }

    fwd_env *env_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Connections whose end (or handover) a server reported, counted on its loop.
int count_end(FwConn *, void *opaque, int)
{
    static_cast<std::atomic<int> *>(opaque)->fetch_add(1);
    return 0;
}

// The near server's migration handler, on the near loop: every other
// connection goes to the receiver.
struct Chooser {
    SicServer *near = nullptr;
    SicServer *far = nullptr;
    std::atomic<int> calls{0};
    std::atomic<int> sent_far{0};
};

int choose(void *datum, SicConnInfo *, SicServer **target)
{
    auto *c = static_cast<Chooser *>(datum);
    const bool far = c->calls.fetch_add(1) % 2 == 0;
    if (far)
        c->sent_far.fetch_add(1);
    *target = far ? c->far : c->near;
    return 1;
}

// n bytes from a blocking socket, waiting at most kWaitMs in all.
std::string read_n(int fd, size_t n)
{
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (got.size() < n && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[256];
        const ssize_t k = read(fd, buf, sizeof buf);
        if (k <= 0)
            break;
        got.append(buf, size_t(k));
    }
    return got;
}

bool wait_for(const std::function<bool()> &done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

class MigrationThreads : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // Read once here: the loops would race for the first reading.
        sic__server_set_timeout(60000);
        near_env = fwd_env_init();
        far_env = fwd_env_init();
        ASSERT_NE(near_env, nullptr);
        ASSERT_NE(far_env, nullptr);
    }
    void TearDown() override
    {
        fwd_env_destroy(near_env);
        fwd_env_destroy(far_env);
        ServerTest::TearDown();
    }

    SicServer *make(int kind, fwd_env *on, std::atomic<int> *ends, int stage)
    {
        inx_addr_hvt loopback{};
        xaddr_from_addr(INADDR_LOOPBACK, &loopback);
        SicServerAttr *attr = sic_serverattr_init();
        sic_serverattr_set_serveropt(attr, kind, kind == SIC_SERVER_KIND_LISTEN ? &loopback : nullptr, 0);
        sic_serverattr_set_env(attr, on);
        sic_serverattr_set_sic_handle(attr, handle);
        sic_serverattr_set_conn_handler(attr, count_end);
        sic_serverattr_set_opq(attr, ends);
        if (stage)
            sic_serverattr_set_migration_handler(attr, stage, choose, &chooser);
        SicServer *s = sic_server_init(attr);
        sic_serverattr_destroy(attr);
        return s;
    }

    int connect_to(SicServer *s)
    {
        sockaddr_in sin{};
        socklen_t len = sizeof sin;
        getsockname(sic_server_get_socket(s), reinterpret_cast<sockaddr *>(&sin), &len);
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    // One client of the storm: served up to the point where the connection
    // has reached its server whichever loop that is, then closed.
    bool one_client(SicServer *near, int stage)
    {
        const int fd = connect_to(near);
        if (fd < 0)
            return false;
        write_all(fd, kVersion);
        bool ok = read_n(fd, 4) == kVersion;
        if (ok && stage == SIC_MIGR_SERVER_SIC_NAME) {
            const std::string answer = wire_text(kServerName) + offered_none_deny();
            write_all(fd, kLea + wire_text("cn=c") + wire_text(kServerName));
            ok = read_n(fd, answer.size()) == answer;
            write_all(fd, wire_text("none"));
            ok = ok && read_n(fd, 4) == be32(1);
        }
        close(fd);
        return ok;
    }

    fwd_env *near_env = nullptr;
    fwd_env *far_env = nullptr;
    Chooser chooser;
};

// At either stage the connections that move raise the receiver's count on
// the far loop while the owner drops its reference: the receiver lives on
// until its last connection ends there, and every connection is reported
// once, by the server that had it.
TEST_F(MigrationThreads, OwnerDropsWhileConnectionsMove)
{
    for (int stage : {SIC_MIGR_TRANSPORT_ESTABLISHED, SIC_MIGR_SERVER_SIC_NAME}) {
        SCOPED_TRACE(stage);
        std::atomic<int> near_ends{0}, far_ends{0};
        chooser.calls = 0;
        chooser.sent_far = 0;
        SicServer *receiver = make(SIC_SERVER_KIND_RECEIVE, far_env, &far_ends, 0);
        SicServer *giver = make(SIC_SERVER_KIND_LISTEN, near_env, &near_ends, stage);
        ASSERT_NE(receiver, nullptr);
        ASSERT_NE(giver, nullptr);
        chooser.near = giver;
        chooser.far = receiver;
        ASSERT_EQ(sic_server_start(receiver), 0);
        ASSERT_EQ(sic_server_start(giver), 0);
        // Its trigger goes when the receiver is freed.
        const int trigger = receiver->migration_trigger;
        ASSERT_EQ(sic_server_set_migration(giver, 1), 0);
        // The pin: a connection of the receiver's, made before its loop
        // runs, that holds a reference on it until the test closes it.
        int pin[2];
        ASSERT_TRUE(tcp_pair(pin));
        ASSERT_NE(sic_server_attach_new_conn(pin[0], receiver), nullptr);

        std::atomic<int> served{0}, failed{0};
        {
            LoopThread near_loop(near_env), far_loop(far_env);
            std::thread storm([&] {
                for (int i = 0; i < kStorm; i++)
                    (one_client(giver, stage) ? served : failed).fetch_add(1);
            });
            std::thread owner([&] {
                auto churn = [&] {
                    sic_handle_release(sic_handle_hold(handle));
                    std::this_thread::yield();
                };
                while (served + failed < kDropAfter)
                    churn();
                sic_server_destroy(receiver);
                while (served + failed < kStorm)
                    churn();
            });
            storm.join();
            owner.join();
            EXPECT_EQ(failed, 0);
            const int far_sent = chooser.sent_far;
            EXPECT_EQ(far_sent, (kStorm + 1) / 2);
            EXPECT_TRUE(wait_for([&] { return near_ends == kStorm - far_sent && far_ends == far_sent; }))
                << near_ends << " near, " << far_ends << " far";
            // The pin's end is the last release of the receiver.
            close(pin[1]);
            EXPECT_TRUE(wait_for([&] { return far_ends == far_sent + 1; }));
        }
        EXPECT_EQ(trigger_handlers(far_env, trigger), 0) << "the receiver outlived its last reference";
        sic_stop_server(giver);
    }
}

} // namespace
