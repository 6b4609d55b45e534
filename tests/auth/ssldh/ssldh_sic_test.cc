// The "ssl" and "sslclear" methods run by the library's own SIC server and
// client over loopback, each registered in a handle of the test's own with
// its side's definitions: the channel picks the method, runs it and hands
// the connection on with the outcome.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "auth/sic_client_end.h"
#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/conn/hvxssl_conn_hmac.h"
#include "auth/ssldh/sic_ssldh.h"
#include "auth/ssldh/ssldh_test_support.h"
#include "sic/methods/sicauth_errors.h"
#include "sic/names/sic_exchange_names.h"
#include "sic/server/internal/sic_server_internal.h"
#include "sic/server/server_test_fixture.h"
#include "support/captured_lines.h"

namespace {

class SslDhSicTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // Each end's address exchange names it 127.0.0.1 to the other.
        sic_set_my_name(htonl(INADDR_LOOPBACK));
    }
};

TEST_F(SslDhSicTest, LibraryServerAndClientRunTheMethods)
{
    TempDir dir;
    // "ssl" keeps no sessions, so its second contact is recognised by the
    // stored DH value; "sslclear" resumes its stored session.
    Side ssl_client(dir, "ssl_client", false), ssl_server(dir, "ssl_server", false);
    Side clear_client(dir, "clear_client", true), clear_server(dir, "clear_server", true);
    ASSERT_EQ(sic_add_auth_handler(handle, "ssl", auth_SSLdh_srv_handler, auth_SSLdh_clnt_handler,
                                   ssl_server.defs, ssl_server.defs),
              0);
    ASSERT_EQ(sic_add_auth_handler(handle, "sslclear", auth_SSLdhclear_srv_handler,
                                   auth_SSLdhclear_clnt_handler, clear_server.defs, clear_server.defs),
              0);
    start_single();
    const auto share = [](Side &a, Side &b) {
        ASSERT_EQ(sicSSLdh_putkey(a.defs, kPeer, "shared-words"), 0);
        ASSERT_EQ(sicSSLdh_putkey(b.defs, kPeer, "shared-words"), 0);
    };

    // The rows run in order on the same files: each starts from what the
    // rows before it left.
    struct Row {
        const char *name;
        const char *method;
        std::function<void()> before;
        int client_error; // 0 or the code the client records
        const char *line; // a line the run logs
        bool learnt;      // each side holds the other's value afterwards
    } rows[] = {
        {"first contact", "ssl", [&] { share(ssl_client, ssl_server); }, 0,
         "FW: Received new control security key from 127.0.0.1", true},
        {"second contact", "ssl", [] {}, 0, "auth_SSLdh_clnt_handler: same keys", true},
        {"server's key changed", "ssl", [&] { ssl_server.new_own_key("skip1024"); }, SICAUTH_ERR_INTERNAL,
         "SSLdh: unknown action or connection", false},
        {"clear first contact", "sslclear", [&] { share(clear_client, clear_server); }, 0,
         "auth_SSLdhclear_srv_handler: stopping SSL", true},
        {"clear second contact", "sslclear", [] {}, 0, "fwauthssl_known_connection: reused session", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.before();
        const bool clear = std::string(row.method) == "sslclear";
        Side &me = clear ? clear_client : ssl_client;
        Side &peer = clear ? clear_server : ssl_server;
        SicHandle *client = sic_init(nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        ASSERT_NE(client, nullptr);
        ASSERT_EQ(sic_add_auth_handler(
                      client, row.method, clear ? auth_SSLdhclear_srv_handler : auth_SSLdh_srv_handler,
                      clear ? auth_SSLdhclear_clnt_handler : auth_SSLdh_clnt_handler, me.defs, me.defs),
                  0);
        add_rule(client, PM_OUTBOUND, {row.method});
        PM_policy_delete_rules(sic_get_policy(handle));
        add_rule(handle, PM_INBOUND, {row.method});
        report = Report{};
        ClientEnd c;
        CapturedLines lines(CapturedLines::DebugAndErrors);
        ASSERT_EQ(sic_client_connect_ei(client, env, htonl(INADDR_LOOPBACK), port(), nullptr, "lea",
                                        client_end, &c),
                  0);
        ASSERT_TRUE(run_until([&] { return c.calls > 0 && report.calls > 0; }));
        EXPECT_EQ(c.calls, 1);
        EXPECT_EQ(c.error, row.client_error) << c.message;
        EXPECT_TRUE(row.client_error == 0 || is_method_error(row.client_error));
        // The server succeeds in every row: after the key change it still
        // recognises the client, whose key did not change; only the client
        // refuses.
        EXPECT_EQ(report.error, 0) << report.message;
        if (row.client_error == 0) {
            // "ssl" goes on over TLS; "sslclear" stopped it, so the
            // channel's bytes after the method went in clear.
            EXPECT_EQ(c.tls_state, clear ? hvxSSL_St_Stopped : hvxSSL_St_Connected);
        }
        EXPECT_TRUE(lines.has(row.line) || c.message.find(row.line) != std::string::npos) << row.line;
        if (row.learnt) {
            EXPECT_EQ(me.learnt(), peer.own_value());
            EXPECT_EQ(peer.learnt(), me.own_value());
        }
        run_turns(5);
        sic_destroy(client);
    }
}

// What the server's connection wrote once TLS was up, one entry per write
// of its queue: the server's transport table is swapped for one whose write
// records the bytes it took before they are encrypted.
std::vector<std::string> server_writes;
IOFuncs tls_funcs;
IOFuncs logging_funcs;

int logged_tls_write(void *state, const void *buf, int len)
{
    const int n = tls_funcs.write(state, buf, len);
    if (n > 0)
        server_writes.emplace_back(static_cast<const char *>(buf), size_t(n));
    return n;
}

// The server's method as registered: once TLS is up it swaps the table,
// then leaves the connection to the method itself.
int logging_ssl_srv_handler(FwConn *conn, void *data, int len)
{
    if (conn->transport && hvxSSL_fwasyncGetSSL(conn)) {
        tls_funcs = *conn->transport->funcs;
        logging_funcs = tls_funcs;
        logging_funcs.write = logged_tls_write;
        conn->transport->funcs = &logging_funcs;
        conn->handler = auth_SSLdh_srv_handler;
    }
    return auth_SSLdh_srv_handler(conn, data, len);
}

// The ends exchange their flags at the same time, each without waiting for
// the other's: the server holds its flag until it has read the client's,
// and it leaves with what follows, the hash of a first contact or the
// result of a known peer. The client's hash answers the server's flag, so
// the result after it is a write of its own. With sessions kept, the
// second contact resumes the first's TLS session, whose last flight is the
// client's; the server's flag still leaves with the result.
class SslDhWritesTest : public SslDhSicTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SslDhWritesTest, TheServersFlagLeavesWithWhatFollows)
{
    TempDir dir;
    const bool keep_sessions = GetParam();
    Side client_side(dir, "ssl_client", keep_sessions), server_side(dir, "ssl_server", keep_sessions);
    ASSERT_EQ(sic_add_auth_handler(handle, "ssl", logging_ssl_srv_handler, auth_SSLdh_clnt_handler,
                                   server_side.defs, server_side.defs),
              0);
    PM_policy_delete_rules(sic_get_policy(handle));
    add_rule(handle, PM_INBOUND, {"ssl"});
    sic__server_set_hold_ms(60000);
    start_single();
    ASSERT_EQ(sicSSLdh_putkey(client_side.defs, kPeer, "shared-words"), 0);
    ASSERT_EQ(sicSSLdh_putkey(server_side.defs, kPeer, "shared-words"), 0);
    // The sizes of the server's writes once TLS is up: the flag with the
    // hash as a length-prefixed message, then the result; the flag with the
    // result once the keys are known.
    const struct {
        const char *name;
        std::vector<size_t> writes;
    } contacts[] = {{"first contact", {4 + 4 + HVXSSL_HMAC_LEN, 4}}, {"second contact", {4 + 4}}};
    for (const auto &contact : contacts) {
        SCOPED_TRACE(contact.name);
        server_writes.clear();
        SicHandle *client = sic_init(nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        ASSERT_NE(client, nullptr);
        ASSERT_EQ(sic_add_auth_handler(client, "ssl", auth_SSLdh_srv_handler, auth_SSLdh_clnt_handler,
                                       client_side.defs, client_side.defs),
                  0);
        add_rule(client, PM_OUTBOUND, {"ssl"});
        report = Report{};
        ClientEnd c;
        CapturedLines lines(CapturedLines::DebugAndErrors);
        ASSERT_EQ(sic_client_connect_ei(client, env, htonl(INADDR_LOOPBACK), port(), nullptr, "lea",
                                        client_end, &c),
                  0);
        ASSERT_TRUE(run_until([&] { return c.calls > 0 && report.calls > 0; }));
        EXPECT_EQ(c.error, 0) << c.message;
        EXPECT_EQ(report.error, 0) << report.message;
        std::vector<size_t> sizes;
        for (const std::string &w : server_writes)
            sizes.push_back(w.size());
        EXPECT_EQ(sizes, contact.writes);
        ASSERT_FALSE(server_writes.empty());
        EXPECT_EQ(server_writes.back().substr(server_writes.back().size() - 4), be32(1));
        if (keep_sessions && contact.writes.size() == 1) {
            EXPECT_TRUE(lines.has("fwauthssl_known_connection: reused session"));
        }
        run_turns(5);
        sic_destroy(client);
    }
    sic__server_set_hold_ms(0);
}

INSTANTIATE_TEST_SUITE_P(Sessions, SslDhWritesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Resumed") : std::string("Recognised");
                         });

} // namespace
