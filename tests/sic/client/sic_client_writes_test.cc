// The library's client against its server, each connection logging the
// writes it makes: the byte streams stay the handshake's, and a message that
// follows another of the same side at once leaves in the same write, so that
// it never waits under Nagle for the peer's ACK of the first.
#include <vector>

#include "runtime/conn/fwasync_connect.h"
#include "runtime/net/xaddr.h"
#include "sic/client/internal/sic_client_internal.h"
#include "sic/server/server_test_fixture.h"

namespace {

// A transport layer that keeps every write's bytes as written. Its state
// record starts with the chain link.
struct WriteLog {
    void *link;
    std::vector<std::string> *writes;
};

int logged_write(void *state, const void *buf, int len)
{
    const int n = ConnIO_chain_write_prev(state, buf, len);
    if (n > 0)
        static_cast<WriteLog *>(state)->writes->emplace_back(static_cast<const char *>(buf), size_t(n));
    return n;
}

void log_free(void *state)
{
    delete static_cast<WriteLog *>(state);
}

void log_writes(FwConn *conn, std::vector<std::string> *writes)
{
    static const IOFuncs funcs{nullptr, logged_write, nullptr, nullptr, nullptr};
    ASSERT_EQ(fwasync_push_transport(conn, &funcs, new WriteLog{nullptr, writes}, log_free), 0);
}

// The client's start: its record, handed to the handshake once connected.
struct ClientStart {
    SicClientConn *record;
    std::vector<std::string> *writes;
};

int client_connected(FwConn *conn, void *opaque, int len)
{
    auto *start = static_cast<ClientStart *>(opaque);
    if (conn)
        log_writes(conn, start->writes);
    return sic_client_connected(conn, start->record, len);
}

// The server's side: each accepted socket runs the handshake.
struct ServerSide {
    SicServer *server;
    std::vector<std::string> *writes;
};

int server_accept(int sock, void *opaque)
{
    auto *side = static_cast<ServerSide *>(opaque);
    const int fd = accept4(sock, nullptr, nullptr, SOCK_NONBLOCK);
    if (fd < 0)
        return 0;
    if (FwConn *conn = sic_server_attach_new_conn(fd, side->server))
        log_writes(conn, side->writes);
    return 0;
}

// Stands for 20 bytes of a proof, which differ on every run.
const std::string kProof = "<20-byte proof>";

// The writes with each proof placeholder of expected taken as met by any
// 20 bytes at its place.
std::vector<std::string> masked(std::vector<std::string> writes, const std::vector<std::string> &expected)
{
    for (size_t i = 0; i < writes.size() && i < expected.size(); i++)
        if (expected[i] == kProof && writes[i].size() == 20)
            writes[i] = kProof;
    return writes;
}

class ClientWritesTest : public ServerTest {};

TEST_F(ClientWritesTest, EachStepLeavesInOneWrite)
{
    TempDir dir;
    add_local(dir);
    start_single();
    uint16_t listen_port = 0;
    const int lfd = listen_loopback(&listen_port);
    ASSERT_GE(lfd, 0);
    fds.push_back(lfd);

    const std::string local = wire_text("local_sic_name");
    struct Row {
        const char *method;
        int error; // on both sides
        std::vector<std::string> client;
        std::vector<std::string> server;
    } rows[] = {
        {"none",
         0,
         {kVersion + kLea, local + local, wire_text("none")},
         {kVersion, local + be32(1) + wire_text("none"), be32(1)}},
        // The choice and the method's start integer in one write.
        {"local",
         0,
         {kVersion + kLea, local + local, wire_text("local") + be32(1), kProof},
         {kVersion, local + be32(1) + wire_text("local"), kProof, be32(1)}},
        // The client's deny ends its side, yet after its choice was written.
        {"deny",
         147,
         {kVersion + kLea, local + local, wire_text("deny")},
         {kVersion, local + be32(1) + wire_text("deny"), be32(0)}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.method);
        SicHandle *client = sic_init(nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        ASSERT_NE(client, nullptr);
        ASSERT_EQ(add_none_and_deny(client), 0);
        ASSERT_EQ(sic_add_auth_handler(client, "local", auth_local_srv_handler, auth_local_clnt_handler,
                                       nullptr, client_local),
                  0);
        add_rule(client, PM_OUTBOUND, {row.method});
        PM_policy_delete_rules(sic_get_policy(handle));
        add_rule(handle, PM_INBOUND, {row.method});
        report = Report{};
        client_report = ClientReport{};

        std::vector<std::string> client_writes, server_writes;
        ServerSide side{server, &server_writes};
        T_event_set_socket_e(env, lfd, server_accept, &side);
        inx_addr_hvt addr{};
        xaddr_from_addr(htonl(INADDR_LOOPBACK), &addr);
        ClientStart start{sic__client_record(client, &addr, listen_port, nullptr, "lea", client_handler,
                                             &client_report, 0, 0),
                          &client_writes};
        ASSERT_NE(start.record, nullptr);
        ASSERT_NE(fwasync_connect_e_ex(env, &addr, listen_port, 0, client_connected, &start, 5000), nullptr);
        ASSERT_TRUE(run_until([&] { return client_report.calls > 0 && report.calls > 0; }));
        run_turns(5);
        T_event_del_socket_e(env, lfd);

        EXPECT_EQ(client_report.error, row.error);
        EXPECT_EQ(report.error, row.error);
        EXPECT_EQ(masked(client_writes, row.client), row.client);
        EXPECT_EQ(masked(server_writes, row.server), row.server);
        sic_destroy(client);
    }
}

} // namespace
