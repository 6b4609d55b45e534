// The sslca client against a log server that breaks off in the middle of
// the run: the end names the state the client was in and why, beside the
// error number, so that a refused connection says where it failed.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "auth/frame/frame_methods_support.h"
#include "auth/sslca/sslca_def.h"
#include "auth/sslca/sslca_handlers.h"
#include "auth/sslca/sslca_test_support.h"
#include "sic/sic_conn_test_support.h"
#include "support/method_pair.h"
#include "support/temp_dir.h"
#include "support/tool_files.h"

namespace {

// One end of a stepped run: the peer's SIC name, and whether the end goes
// on to wait for the other's verdict once the method ends.
struct StepEnd : MethodRun {
    StepEnd(FwConnHandler m, void *d, const std::string &peer_name) : MethodRun(m, d), peer(peer_name)
    {
        peer_version = 0x59000000;
    }
    std::string peer;
    bool waits_for_verdict = false;
};

// What the hostile server does once it has read the client's CA message.
enum class HostileAct { close, reset, garbage };

// Reads the client's first message, then acts.
int hostile(FwConn *conn, void *data, int len)
{
    const HostileAct act = *static_cast<HostileAct *>(conn->opaque);
    switch (conn->value) {
    case 0:
        conn->value = 1;
        return fwasync_conn_get(conn, 4) < 0 ? -1 : 1;
    case 1: {
        if (!data || len != 4)
            return 1;
        const auto *b = static_cast<const unsigned char *>(data);
        conn->value = 2;
        return fwasync_conn_get(conn, uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]) < 0 ? -1 : 1;
    }
    case 2:
        if (!data)
            return 1;
        if (act == HostileAct::reset) {
            // The close sends a reset instead of a FIN.
            const linger abort_on_close{1, 0};
            setsockopt(conn->fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
        }
        if (act != HostileAct::garbage)
            return 0;
        conn->value = 3;
        // A CA answer of the right length whose bytes are no set.
        return fwasync_conn_send(conn, "\0\0\0\3\xff\x01\x02", 7) < 0 ? -1 : 1;
    default:
        return data ? 1 : 0;
    }
}

// The secure channel's part of a client that, once the method returned,
// waits for the verdict as the handshake does.
int verdict_channel(FwConn *conn, void *data, int len)
{
    auto *run = static_cast<MethodRun *>(conn->opaque);
    if (conn->value != kChannelBack)
        return channel_handler(conn, data, len);
    if (run->returned)
        return data ? 0 : 1; // a verdict is not what this test expects
    run->returned = true;
    sic_set_step(conn, "verdict_channel", "verdict");
    return fwasync_conn_get(conn, 4) < 0 ? -1 : 1;
}

class SslcaStepTest : public MethodPairTest<SicLoopTest, StepEnd, tcp_pair> {
protected:
    void SetUp() override
    {
        SicLoopTest::SetUp();
        const SicFiles &files = SicFiles::get();
        crl_path = write_file(dir, "ca.crl", files.crl);
        client_defs = defs_of(files.sic_name, files.p12);
        server_defs = defs_of(files.two_name, files.two_p12);
    }

    DefsPtr defs_of(const std::string &name, const Bytes &p12)
    {
        const std::string password = SicFiles::password_for(name);
        DefsPtr defs(sslcaInitCPwd(password.c_str(), 1, p12.data(), int(p12.size()), dir.path().c_str(), 0));
        EXPECT_NE(defs, nullptr);
        if (defs)
            set_must_use_crl_path(defs.get(), crl_path.c_str());
        return defs;
    }

    FwConn *start(int fd, StepEnd *end) override
    {
        FwConn *conn = fwasync_new_conn_e(env, fd);
        if (!conn)
            return nullptr;
        sic__conn_status_attach(conn, "lea");
        conn->sic_peer = FwPeer_create();
        FwPeer_set_sicname(conn->sic_peer, end->peer.c_str());
        conn->sic_version = end->peer_version;
        conn->handler = end->waits_for_verdict ? verdict_channel : channel_handler;
        conn->end_cb = channel_end;
        fwasync_set_opaque(conn, end, nullptr);
        if (end->method != hostile)
            check_if_sslca_auth_and_save_opaque("sslca", end->defs);
        if (conn->handler(conn, nullptr, 0) <= 0)
            fwasync_end_conn(conn);
        else
            fwasync_set_events(conn);
        return conn;
    }

    TempDir dir;
    std::string crl_path;
    DefsPtr client_defs, server_defs;
};

TEST_F(SslcaStepTest, AServerThatBreaksOffIsNamedWithTheClientsStep)
{
    const struct {
        HostileAct act;
        const char *step;
    } cases[] = {
        {HostileAct::close, "auth_sslca_clnt_handler at CA answer length: peer closed the connection"},
        {HostileAct::reset, "auth_sslca_clnt_handler at CA answer length: connection reset by peer"},
        {HostileAct::garbage, "auth_sslca_clnt_handler at CA answer: the CA answer does not decode"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        HostileAct act = c.act;
        StepEnd client(auth_sslca_clnt_handler, client_defs.get(), SicFiles::get().two_name);
        StepEnd server(hostile, &act, SicFiles::get().sic_name);
        run_pair(&client, &server);
        EXPECT_FALSE(client.returned);
        // The run left no number of its own: the secure channel's end
        // records its authentication error, which the step goes beside.
        EXPECT_EQ(client.error, 0);
        EXPECT_EQ(client.step, c.step);
        EXPECT_EQ(client_defs->references, 1);
    }
}

// Our server ends its connection once its run returned: TLS closes with
// its close notification where a client waits for the verdict.
TEST_F(SslcaStepTest, ACloseNotificationWhereTheVerdictBelongsIsNamed)
{
    StepEnd client(auth_sslca_clnt_handler, client_defs.get(), SicFiles::get().two_name);
    client.waits_for_verdict = true;
    StepEnd server(auth_sslca_srv_handler, server_defs.get(), SicFiles::get().sic_name);
    run_pair(&client, &server);
    EXPECT_TRUE(server.returned);
    EXPECT_TRUE(client.returned);
    EXPECT_EQ(client.step, "verdict_channel at verdict: the peer ended TLS with a close notification");
}

} // namespace
