// Opening authenticated connections for the session layer: a connect that
// does not start never reports, one that starts reports exactly once,
// whatever the peer does; and a connection goes back to the secure
// channel's own handler level when the session layer is done with it.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "base/container/heap.h"
#include "glue/sic_glue.h"
#include "runtime/conn/fwasync.h"
#include "session/comm/nexal_comm.h"
#include "session/entity/lea_entity_types.h"
#include "session/entity/nexal_entity.h"
#include "session/entity/nexal_entity_record.h"
#include "sic/client/internal/sic_client_internal.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/handle/sic_handle.h"
#include "sic/methods/sic_methods.h"
#include "sic/policy/pm_rules.h"
#include "sic/server/sic_server.h"
#include "sic/sic_conn_test_support.h"
#include "tests/glue/glue_loop_test_support.h"

namespace {

// What the connect's completion saw.
struct Completion {
    int calls = 0;
    bool with_conn = false;
    int error = -1;
};

int complete(FwConn *conn, void *opaque, int)
{
    auto *c = static_cast<Completion *>(opaque);
    c->calls++;
    c->with_conn = conn != nullptr;
    c->error = conn ? sic_errno(conn) : -1;
    return 0;
}

int ignore_server_done(FwConn *, void *, int)
{
    return 0;
}

const char *server_name(void *)
{
    return "cn=server,o=x";
}

uint16_t port_of(int fd)
{
    sockaddr_in sin{};
    socklen_t len = sizeof sin;
    getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &len);
    return sin.sin_port;
}

class ConnectTest : public GlueLoopTest {
protected:
    void SetUp() override
    {
        GlueLoopTest::SetUp();
        env = nexal_init(NEXAL_SIC_NAME, "cn=client,o=x", 0);
        ASSERT_NE(env, nullptr);
        own = nexal_init_entity(env, LEA_CLIENT, 0);
        ASSERT_NE(own, nullptr);
    }
    void TearDown() override
    {
        for (_NexalEntity *peer : peers)
            nexal_destroy_entity(peer);
        nexal_destroy_entity(own);
        if (server)
            sic_stop_server(server);
        if (server_handle)
            sic_destroy(server_handle);
        sic__client_set_timeout(0);
        GlueLoopTest::TearDown();
    }
    // The description of a peer on 127.0.0.1 with the authentication port
    // (network order) and type, and a SIC name when given.
    _NexalEntity *peer_at(uint16_t auth_port, int auth_type, const char *sic_name = nullptr)
    {
        _NexalEntity *peer = nexal_init_entity(env, LEA_SERVER, NEXAL_SERVER_IP, htonl(INADDR_LOOPBACK),
                                               NEXAL_SERVER_AUTH_PORT, int(auth_port), NEXAL_SERVER_AUTH_TYPE,
                                               auth_type, NEXAL_ENTITY_SIC_NAME, sic_name, 0);
        if (peer)
            peers.push_back(peer);
        return peer;
    }
    // A SIC server on loopback whose policy lets clients in with the one
    // method; its port, network order.
    uint16_t start_server(const char *method)
    {
        server_handle = sic_init(server_name, nullptr, nullptr, nullptr, 0, nullptr);
        sic_add_auth_handler(server_handle, "none", auth_none_srv_handler, auth_none_clnt_handler, nullptr,
                             nullptr);
        sic_add_auth_handler(server_handle, "deny", auth_deny_srv_handler, auth_deny_clnt_handler, nullptr,
                             nullptr);
        PMmatch_pattern_t *pattern = PM_match_pattern_init("ANY", "ANY", PM_INBOUND, "ANY", "ANY");
        PM_policy_add_rule(sic_get_policy(server_handle), pattern, 1, &method, PM_RULE_LAST, nullptr);
        PM_match_pattern_free(pattern);
        server =
            sic_server_addrbind_e(server_handle, env->t_env, INADDR_LOOPBACK, 0, ignore_server_done, nullptr);
        return server ? port_of(sic_server_get_socket(server)) : 0;
    }
    // Starts the connect and runs the loop until it reported and a little
    // longer, so that a second report would show.
    int connect_and_wait(_NexalEntity *peer, Completion *c)
    {
        int rc = nexal_sic_connect(own, peer, peer->ip, peer->auth_port, complete, c);
        run_until([&] { return c->calls > 0; });
        run_turns(20);
        return rc;
    }

    _NexalEntity *own = nullptr;
    std::vector<_NexalEntity *> peers;
    SicHandle *server_handle = nullptr;
    SicServer *server = nullptr;
};

TEST_F(ConnectTest, NotStartedNeverReports)
{
    Completion c;
    _NexalEntity *peer = peer_at(htons(1), 5);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(nexal_sic_connect(own, peer, peer->ip, peer->auth_port, nullptr, &c), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
    EXPECT_EQ(nexal_sic_connect(nullptr, peer, peer->ip, peer->auth_port, complete, &c), -1);

    // A peer whose SIC name is no distinguished name.
    _NexalEntity *odd = peer_at(htons(1), 5, "no dn at all");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(nexal_sic_connect(own, odd, odd->ip, odd->auth_port, complete, &c), -1);
    EXPECT_TRUE(logged("illegal DN of sic name: no dn at all"));
    EXPECT_TRUE(logged("nexal_sic_connect: failed to get context id for connection"));

    // A context id without an identity.
    env->default_ctx_id = 42;
    EXPECT_EQ(nexal_sic_connect(own, peer, peer->ip, peer->auth_port, complete, &c), -1);
    EXPECT_TRUE(logged("nexal_sic_connect: failed to get sic env by context id (ctx id=42)"));
    env->default_ctx_id = 0;

    run_turns(20);
    EXPECT_EQ(c.calls, 0);
}

TEST_F(ConnectTest, StartedReportsExactlyOnce)
{
    struct Row {
        const char *what;
        bool with_conn;
        bool succeeds;
    };
    const Row rows[] = {
        {"peer refuses", false, false},
        {"peer closes right after accept", true, false},
        {"server policy denies", true, false},
        {"handshake passes", true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        int listener = -1;
        uint16_t port = 0;
        if (strcmp(row.what, "peer refuses") == 0) {
            close(listen_loopback(&port));
        } else if (strcmp(row.what, "peer closes right after accept") == 0) {
            listener = listen_loopback(&port);
        } else {
            port = start_server(row.succeeds ? "none" : "deny");
            ASSERT_NE(port, 0);
        }
        _NexalEntity *peer = peer_at(port, 5);
        ASSERT_NE(peer, nullptr);
        Completion c;
        ASSERT_EQ(nexal_sic_connect(own, peer, peer->ip, peer->auth_port, complete, &c), 0);
        if (listener >= 0) {
            pollfd pfd{listener, POLLIN, 0};
            ASSERT_TRUE(run_until([&] { return poll(&pfd, 1, 0) == 1; }));
            close(accept(listener, nullptr, nullptr));
            close(listener);
        }
        ASSERT_TRUE(run_until([&] { return c.calls > 0; }));
        run_turns(20);
        EXPECT_EQ(c.calls, 1);
        EXPECT_EQ(c.with_conn, row.with_conn);
        if (row.with_conn) {
            EXPECT_EQ(c.error == 0, row.succeeds) << "SIC error " << c.error;
        }
        if (server) {
            sic_stop_server(server);
            sic_destroy(server_handle);
            server = nullptr;
            server_handle = nullptr;
        }
    }
}

TEST_F(ConnectTest, OldPeerTypesUseTheirOldServiceNames)
{
    Completion c;
    _NexalEntity *peer = peer_at(htons(1), 4);
    ASSERT_NE(peer, nullptr);
    env->default_ctx_id = 42; // stops the connect before it starts
    EXPECT_EQ(nexal_sic_connect(own, peer, peer->ip, peer->auth_port, complete, &c), -1);
    EXPECT_TRUE(logged("nexal_sic_connect: using old SIC service name"));
    env->default_ctx_id = 0;
}

// Destroying an authenticated connection whose connect has not reported
// ends that connect at once, wherever it stands: the TCP connect pending on
// a listener whose queue is full (the kernel drops its SYN), or the
// handshake waiting for a server that accepted and says nothing. Its socket
// closes and its events, time-outs and deadline leave the loop within a few
// turns; and the connect never reports to the destroyed connection, not
// even once its time-outs, shortened here, would have passed.
TEST_F(ConnectTest, DestroyingTheConnectionGivesUpItsConnect)
{
    sic__client_set_timeout(300);
    for (const bool accepted : {false, true}) {
        SCOPED_TRACE(accepted ? "handshake waiting for the server" : "TCP connect pending");
        uint16_t port = 0;
        const int listener = listen_loopback(&port);
        ASSERT_GE(listener, 0);
        std::vector<int> fillers;
        if (!accepted) {
            ASSERT_EQ(listen(listener, 0), 0);
            // Connects that complete fill the queue; one that stays pending
            // shows it full.
            for (bool full = false; !full && fillers.size() < 8;) {
                const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                to.sin_port = port;
                connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
                pollfd done{fd, POLLOUT, 0};
                full = poll(&done, 1, 100) == 0;
                if (full)
                    close(fd);
                else
                    fillers.push_back(fd);
            }
        }
        _NexalEntity *peer = peer_at(port, 5);
        ASSERT_NE(peer, nullptr);
        run_turns(3);
        const uint32_t registered = env->t_env->registered;
        const int scheduled = heap_size(env->t_env->sched);

        _NexalComm *comm = nexal_get_comm(own, peer, NEXAL_COMM_AUTH, 0, nullptr, 7);
        ASSERT_NE(comm, nullptr);
        int server_end = -1;
        if (accepted) {
            // The client's version and service arrive; it waits for the
            // server's version.
            pollfd pfd{listener, POLLIN, 0};
            ASSERT_TRUE(run_until([&] { return poll(&pfd, 1, 0) == 1; }));
            server_end = accept(listener, nullptr, nullptr);
            pollfd in{server_end, POLLIN, 0};
            ASSERT_TRUE(run_until([&] { return poll(&in, 1, 0) == 1; }));
            char hello[8];
            ASSERT_EQ(recv(server_end, hello, sizeof hello, MSG_WAITALL), 8);
        }
        run_turns(3);
        ASSERT_GT(env->t_env->registered, registered) << "the connect waits on the loop";

        nexal_destroy_comm(comm);
        run_turns(3);
        EXPECT_EQ(env->t_env->registered, registered);
        EXPECT_EQ(heap_size(env->t_env->sched), scheduled);
        if (accepted) {
            pollfd in{server_end, POLLIN, 0};
            char byte;
            EXPECT_TRUE(poll(&in, 1, 1000) == 1 && recv(server_end, &byte, 1, MSG_DONTWAIT) == 0)
                << "the client's socket is closed";
            close(server_end);
        }
        const auto past = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
        run_until([&] { return std::chrono::steady_clock::now() > past; });
        EXPECT_FALSE(logged("nexal_auth_client_connected"));
        for (const int fd : fillers)
            close(fd);
        close(listener);
    }
}

int sic_level(FwConn *, void *, int)
{
    return 1;
}
int session_level(FwConn *, void *, int)
{
    return 1;
}
void sic_end(FwConn *) {}
void session_end(FwConn *) {}

TEST_F(ConnectTest, ConnectionGoesBackToTheSecureChannelsLevel)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    FwConn *conn = fwasync_new_conn_e(env->t_env, sv[0]);
    ASSERT_NE(conn, nullptr);
    conn->handler = sic_level;
    conn->end_cb = sic_end;
    ASSERT_EQ(fwasync_handler_call(conn, session_level, 13), 1);
    conn->end_cb = session_end;
    conn->timeout_handler = session_level;
    fwasync_set_timeout(conn, 5000);
    fwasync_conn_set_mode(conn, FWASYNC_ONE_CALL);
    fwasync_conn_get(conn, 12);

    nexal_return_handler_to_sic(conn);
    EXPECT_EQ(conn->handler, sic_level);
    EXPECT_EQ(conn->end_cb, sic_end);
    EXPECT_EQ(conn->value, 13) << "the secure channel goes on from its return state";
    EXPECT_EQ(conn->timeout_handler, nullptr);
    EXPECT_EQ(conn->timeout, 0);
    EXPECT_EQ(conn->mode & FWASYNC_ONE_CALL, 0u);
    EXPECT_EQ(conn->req_len, 0u);
    EXPECT_EQ(conn->stack, nullptr);

    fwasync_end_conn(conn);
    run_turns(3);
    close(sv[1]);
}

} // namespace
