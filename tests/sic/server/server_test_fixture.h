// The SIC server's test fixture: a handle with the none and deny methods,
// a server on a loopback port, the client's wire forms and what the
// server's connection handler saw.
#pragma once

#include <arpa/inet.h>

#include <csignal>
#include <cstring>

#include <string>
#include <vector>

#include "runtime/loop/event_trigger.h"
#include "sic/client/sic_client.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/methods/sic_methods.h"
#include "sic/policy/pm_rules.h"
#include "sic/query/sic_policy_query.h"
#include "sic/server/internal/sic_server_internal.h"
#include "sic/server/sic_server.h"
#include "sic/settings/sic_settings.h"
#include "sic/sic_conn_test_support.h"
#include "sic/sic_lines_test_support.h"
#include "sic/sic_methods_test_support.h"
#include "support/hex_bytes.h"
#include "support/scratch_registry.h"
#include "support/temp_dir.h"

// What the library's own client saw of its connection to the server.
struct ClientReport {
    int calls = 0;
    bool with_conn = false;
    int error = -1;
    std::string step; // the step that failed and why, empty when none
};

inline int client_handler(FwConn *conn, void *opaque, int)
{
    auto *r = static_cast<ClientReport *>(opaque);
    r->calls++;
    r->with_conn = conn != nullptr;
    r->error = conn ? sic_errno(conn) : -1;
    r->step = conn && sic_errstep(conn) ? sic_errstep(conn) : "";
    return 0;
}

// What the server's connection handler saw.
struct Report {
    int calls = 0;
    int error = -1;
    std::string message;
    std::string step; // the step that failed and why, empty when none
    std::string service;
    int ctx_id = -1;
    fwd_env *env = nullptr; // the loop the connection was on
};

// Called with the server's opaque when the connection is handed over or
// ends; it closes the connection.
inline int app_handler(FwConn *conn, void *opaque, int)
{
    Report *r = static_cast<Report *>(opaque);
    r->calls++;
    r->error = sic_errno(conn);
    r->message = sic_errmsg(conn) ? sic_errmsg(conn) : "";
    r->step = sic_errstep(conn) ? sic_errstep(conn) : "";
    r->service = sic_type(conn) ? sic_type(conn) : "";
    r->ctx_id = fwasync_get_ctx_id(conn);
    r->env = conn->env;
    return 0;
}

inline const char kServerName[] = "cn=server,o=x";

inline const char *server_name(void *)
{
    return kServerName;
}

// The client's part of the current protocol up to the offered list.
inline std::string hello(const std::string &client, const std::string &wanted, uint32_t service = 69)
{
    return kVersion + be32(service) + wire_text(client) + wire_text(wanted);
}

inline std::string offered_none_deny()
{
    return be32(2) + wire_text("none") + wire_text("deny");
}

// The handlers the trigger has on the loop: a receiving server's trigger
// has one from its start until the server is stopped or freed.
inline int trigger_handlers(fwd_env *env, int trigger)
{
    int n = 0;
    T_trigger_iter *it = T_event_trigger_iter_create(env, trigger);
    T_trigger_func fn;
    void *opaque;
    while (it && T_event_trigger_iter_next(it, &fn, &opaque) == 1)
        n++;
    T_event_trigger_iter_destroy(it);
    return n;
}

// A TCP port nobody listens on now (host order).
inline int free_port()
{
    uint16_t port = 0;
    const int fd = listen_loopback(&port);
    close(fd);
    return ntohs(port);
}

class ServerTest : public SicLoopTest {
protected:
    void SetUp() override
    {
        SicLoopTest::SetUp();
        saved_sigpipe = signal(SIGPIPE, SIG_IGN);
        reset_reg_sic_cache();
        sic__server_reset_timeout();
        ASSERT_EQ(registry.start(), 0);
        handle = sic_init(server_name, nullptr, nullptr, nullptr, 0, nullptr);
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(add_none_and_deny(handle), 0);
        // Registered but never offered.
        ASSERT_EQ(sic_add_auth_handler(handle, "spare", auth_none_srv_handler, auth_none_clnt_handler,
                                       nullptr, nullptr),
                  0);
        add_rule(handle, PM_INBOUND, {"none", "deny"});
    }
    void TearDown() override
    {
        // A test that stopped early may have pointed the server at a report
        // of its own, gone with its stack, while handshakes are still on the
        // loop: what they hand over from here lands in the fixture's.
        if (server)
            server->opaque = &report;
        for (int fd : clients)
            close(fd);
        run_turns(5);
        if (server)
            sic_stop_server(server);
        SicLoopTest::TearDown();
        sic_destroy(handle);
        sicLocalFree(server_local);
        sicLocalFree(client_local);
        sic__server_reset_timeout();
        reset_reg_sic_cache();
        registry.stop();
        signal(SIGPIPE, saved_sigpipe);
    }

    static void add_rule(SicHandle *h, int direction, std::vector<const char *> methods)
    {
        PMmatch_pattern_t *pattern = PM_match_pattern_init("ANY", "ANY", direction, "ANY", "ANY");
        ASSERT_EQ(PM_policy_add_rule(sic_get_policy(h), pattern, int(methods.size()), methods.data(),
                                     PM_RULE_LAST, nullptr),
                  PM_OK);
        PM_match_pattern_free(pattern);
    }

    // The local method's definitions of both ends in the directory, the
    // server's registered on the handle.
    void add_local(const TempDir &dir)
    {
        server_local = sicLocalInit(dir.path().c_str());
        client_local = sicLocalInit(dir.path().c_str());
        ASSERT_NE(server_local, nullptr);
        ASSERT_NE(client_local, nullptr);
        ASSERT_EQ(sic_add_auth_handler(handle, "local", auth_local_srv_handler, auth_local_clnt_handler,
                                       server_local, nullptr),
                  0);
    }

    void start_single(bool log = false)
    {
        server = sic_server_addrbind_e_ctx(handle, env, INADDR_LOOPBACK, 0, app_handler, &report, 7);
        ASSERT_NE(server, nullptr);
        if (log) {
            ASSERT_EQ(sic_server_set_log_server(server), 0);
        }
    }

    // The server's port, network order.
    uint16_t port() const
    {
        sockaddr_in sin{};
        socklen_t len = sizeof sin;
        getsockname(sic_server_get_socket(server), reinterpret_cast<sockaddr *>(&sin), &len);
        return sin.sin_port;
    }

    int connect_client()
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sin.sin_port = port();
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin), 0);
        clients.push_back(fd);
        return fd;
    }

    // Sends the bytes and returns the n bytes the server answers.
    std::string talk(int fd, const std::string &bytes, size_t n)
    {
        write_all(fd, bytes);
        return collect(fd, n);
    }

    bool wait_report(Report &r)
    {
        return run_until([&] { return r.calls > 0; });
    }

    // Whether the server closed the client's connection.
    bool closed(int fd)
    {
        return run_until([&] {
            char c;
            return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
        });
    }

    ScratchRegistry registry;
    SicHandle *handle = nullptr;
    SicServer *server = nullptr;
    sicLocal *server_local = nullptr;
    sicLocal *client_local = nullptr;
    Report report;
    // What the library's own client saw; the fixture's, since the test
    // cannot end that client's connection when it stops early.
    ClientReport client_report;
    std::vector<int> clients;
    void (*saved_sigpipe)(int) = nullptr;
};
