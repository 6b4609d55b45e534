// The sslca handlers' own hold on each connection, run against each other
// (or against a peer that leaves early) by the frame's stand-in for the
// secure channel: the run's reference on the definitions and the
// connection's mode bit 0x2.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "auth/frame/frame_methods_support.h"
#include "auth/sslca/sslca_def.h"
#include "auth/sslca/sslca_handlers.h"
#include "auth/sslca/sslca_messages.h"
#include "auth/sslca/sslca_test_support.h"
#include "sic/sic_conn_test_support.h"
#include "support/method_pair.h"
#include "support/temp_dir.h"
#include "support/tool_files.h"

namespace {

// One end: the method run, the peer's SIC name, whether the connection had
// mode bit 0x2 before the run, and its mode when it ended.
struct PairEnd : MethodRun {
    PairEnd(FwConnHandler m, void *d, const std::string &peer_name, bool one_call = false)
        : MethodRun(m, d), peer(peer_name), one_call_before(one_call)
    {
        peer_version = 0x59000000;
    }
    std::string peer;
    bool one_call_before;
    uint32_t mode_at_end = 0;
};

void pair_end(FwConn *conn)
{
    static_cast<PairEnd *>(conn->opaque)->mode_at_end = conn->mode;
    channel_end(conn);
}

// A client that leaves: at once, or once its CA list went out.
enum Leave { kAtOnce, kAfterCaList };

int leaver(FwConn *conn, void *, int)
{
    const Leave when = *static_cast<Leave *>(conn->opaque);
    if (conn->value != 0 || when == kAtOnce)
        return 0;
    fwset *list = fwobj_new(SSLCA_MSG_CA_LIST);
    const int rc = sslca_fwasync_send_set(conn, list);
    fwobj_destroy(list);
    conn->value = 1;
    return rc == 0 ? 1 : -1;
}

class SslcaPairTest : public MethodPairTest<SicLoopTest, PairEnd, tcp_pair> {
protected:
    void SetUp() override
    {
        SicLoopTest::SetUp();
        const SicFiles &files = SicFiles::get();
        crl_path = write_file(dir, "ca.crl", files.crl);
        server_defs = defs_of(files.two_name, files.two_p12);
        client_defs = defs_of(files.sic_name, files.p12);
    }

    DefsPtr defs_of(const std::string &name, const Bytes &p12)
    {
        const std::string password = SicFiles::password_for(name);
        DefsPtr defs(sslcaInitCPwd(password.c_str(), 1, p12.data(), int(p12.size()), dir.path().c_str(), 0));
        EXPECT_NE(defs, nullptr);
        set_must_use_crl_path(defs.get(), crl_path.c_str());
        return defs;
    }

    FwConn *start(int fd, PairEnd *end) override
    {
        FwConn *conn = fwasync_new_conn_e(env, fd);
        if (!conn)
            return nullptr;
        sic__conn_status_attach(conn, "lea");
        conn->sic_peer = FwPeer_create();
        FwPeer_set_sicname(conn->sic_peer, end->peer.c_str());
        conn->sic_version = end->peer_version;
        if (end->one_call_before)
            fwasync_conn_set_mode(conn, FWASYNC_ONE_CALL);
        conn->handler = channel_handler;
        conn->end_cb = pair_end;
        fwasync_set_opaque(conn, end, nullptr);
        // The method table's save-opaque callback, as the channel calls it
        // for an sslca method.
        if (end->method != leaver)
            check_if_sslca_auth_and_save_opaque("sslca", end->defs);
        if (channel_handler(conn, nullptr, 0) <= 0)
            fwasync_end_conn(conn);
        else
            fwasync_set_events(conn);
        return conn;
    }

    TempDir dir;
    std::string crl_path;
    DefsPtr server_defs, client_defs;
};

TEST_F(SslcaPairTest, TheRunsReferenceGoesWhenThePeerLeaves)
{
    const struct {
        const char *name;
        Leave when;
    } cases[] = {
        {"before its CA list", kAtOnce},
        {"during TLS", kAfterCaList},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Leave when = c.when;
        PairEnd client(leaver, &when, SicFiles::get().two_name);
        PairEnd server(auth_sslca_srv_handler, server_defs.get(), SicFiles::get().sic_name);
        run_pair(&client, &server);
        EXPECT_FALSE(server.returned);
        EXPECT_EQ(server_defs->references, 1);
    }
}

TEST_F(SslcaPairTest, EachConnectionGetsItsOwnModeBitBack)
{
    // Two runs at once on the same definitions: the first connection had
    // the bit, the second did not; the second starts last.
    PairEnd client_a(auth_sslca_clnt_handler, client_defs.get(), SicFiles::get().two_name);
    PairEnd server_a(auth_sslca_srv_handler, server_defs.get(), SicFiles::get().sic_name, true);
    PairEnd client_b(auth_sslca_clnt_handler, client_defs.get(), SicFiles::get().two_name);
    PairEnd server_b(auth_sslca_srv_handler, server_defs.get(), SicFiles::get().sic_name, false);
    int a[2], b[2];
    ASSERT_TRUE(tcp_pair(a));
    ASSERT_TRUE(tcp_pair(b));
    fcntl(a[1], F_SETFL, O_NONBLOCK);
    fcntl(b[1], F_SETFL, O_NONBLOCK);
    start(a[0], &client_a);
    start(a[1], &server_a);
    start(b[0], &client_b);
    start(b[1], &server_b);
    ASSERT_TRUE(
        run_until([&] { return client_a.ended && server_a.ended && client_b.ended && server_b.ended; }));
    for (const PairEnd *end : {&client_a, &server_a, &client_b, &server_b}) {
        EXPECT_TRUE(end->returned) << end->message;
        EXPECT_EQ(end->error, 0) << end->message;
    }
    EXPECT_NE(server_a.mode_at_end & FWASYNC_ONE_CALL, 0u);
    EXPECT_EQ(server_b.mode_at_end & FWASYNC_ONE_CALL, 0u);
    EXPECT_EQ(server_defs->references, 1);
    EXPECT_EQ(client_defs->references, 1);
}

} // namespace
