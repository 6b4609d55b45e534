// The hand-over between two processes: this process accepts on a
// demultiplexed port, and a forked child serving the SIC name the client
// wants takes the connection over on its own loop and finishes the
// handshake.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "sic/handover/handover_test_support.h"
#include "sic/handover/sic_handover.h"
#include "sic/server/server_test_fixture.h"

namespace {

std::string receiver_name;

const char *receiver_own_name(void *)
{
    return receiver_name.c_str();
}

const char *client_own_name(void *)
{
    return "cn=client,o=x";
}

// The receiver's application: counts the connections that passed.
struct Served {
    int calls = 0;
    int passed = 0;
};

int served(FwConn *conn, void *opaque, int)
{
    auto *s = static_cast<Served *>(opaque);
    s->calls++;
    s->passed += sic_errno(conn) == 0 && sic_type(conn) && strcmp(sic_type(conn), "lea") == 0;
    return 0;
}

// A child process, killed and reaped should the test end before it did.
struct Child {
    pid_t pid = -1;
    ~Child()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // The child's exit status, or -1 when it did not exit by itself.
    int wait()
    {
        int status = 0;
        const pid_t got = waitpid(pid, &status, 0);
        pid = -1;
        return got > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

class TwoProcessHandover : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        sic_server_force_hvsicdemuxing(1);
        port_ = free_port();
        receiver_name = "cn=receiver,o=" + std::to_string(getpid());
    }
    void TearDown() override
    {
        ServerTest::TearDown();
        sic_server_set_thread_is_hvsicdemuxer(0);
        sic_server_force_hvsicdemuxing(0);
    }

    // The child's life: a receiver of the port on a loop of its own, serving
    // the name with "none", until n connections reached it. Writes one byte
    // to ready once it listens. 0 when exactly n connections passed.
    int serve_as_receiver(int ready, int n)
    {
        fwd_env *own = fwd_env_init();
        T_event_register_pre_poll_handler_e(own, pre_poll, this);
        SicHandle *h = sic_init(receiver_own_name, nullptr, nullptr, nullptr, 0, nullptr);
        if (!own || !h ||
            sic_add_auth_handler(h, "none", auth_none_srv_handler, auth_none_clnt_handler, nullptr, nullptr) <
                0)
            return 2;
        add_rule(h, PM_INBOUND, {"none"});
        Served s;
        SicServer *receiver = sic_server_e(h, own, port_, served, &s);
        if (!receiver || receiver->uds_sock < 0 || write(ready, "r", 1) != 1)
            return 3;
        run_until([&] { return s.calls >= n; }, 5000, own);
        // Late reports would show here.
        run_until([] { return false; }, 100, own);
        return s.calls == n && s.passed == n ? 0 : 1;
    }

    int port_ = 0;
};

// A client with a SIC name of its own asks for the receiver's name; one
// without asks for the local server of its context.
TEST_F(TwoProcessHandover, ReceiverProcessServesTheNameTheClientWants)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    Child child;
    child.pid = fork();
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
        close(ready[0]);
        _exit(serve_as_receiver(ready[1], 2));
    }
    close(ready[1]);
    char byte = 0;
    const bool listening = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    ASSERT_TRUE(listening) << "receiver exited with " << child.wait();

    sic_server_set_thread_is_hvsicdemuxer(1);
    server = sic_server_addrbind_e_ctx(handle, env, INADDR_LOOPBACK, port_, app_handler, &report, 0);
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(server->demux_mode, HVSICDEMUX_DEMUXER);
    const std::string sockets_before = open_socket_list();
    for (SicMyNameFunc own_name : {client_own_name, static_cast<SicMyNameFunc>(nullptr)}) {
        SCOPED_TRACE(own_name ? "named client" : "unnamed client");
        SicHandle *client = sic_init(own_name, nullptr, nullptr, nullptr, 0, nullptr);
        ASSERT_NE(client, nullptr);
        ASSERT_EQ(sic_add_auth_handler(client, "none", auth_none_srv_handler, auth_none_clnt_handler, nullptr,
                                       nullptr),
                  0);
        add_rule(client, PM_OUTBOUND, {"none"});
        ClientReport c;
        ASSERT_EQ(sic_client_connect_ei(client, env, htonl(INADDR_LOOPBACK), htons(uint16_t(port_)),
                                        receiver_name.c_str(), "lea", client_handler, &c),
                  0);
        EXPECT_TRUE(run_until([&] { return c.calls > 0; }));
        run_turns(5);
        EXPECT_EQ(c.calls, 1);
        EXPECT_TRUE(c.with_conn);
        EXPECT_EQ(c.error, 0);
        sic_destroy(client);
    }
    EXPECT_EQ(child.wait(), 0);
    // The connections were the receiver's: the demultiplexer's application
    // never heard of them, and its copies of their sockets are closed.
    EXPECT_EQ(report.calls, 0);
    EXPECT_EQ(open_socket_list(), sockets_before);
}

} // namespace
