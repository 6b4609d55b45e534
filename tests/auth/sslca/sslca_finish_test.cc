// The final checks of an sslca run: the peer certificate against the peer's
// SIC name, and revocation results against the auth flags, on connections
// whose TLS object the test sets up by hand.
#include "auth/sslca/sslca_finish.h"

#include <gtest/gtest.h>

#include <string>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "auth/sslca/internal/sslca_run.h"
#include "auth/sslca/sslca_test_support.h"
#include "cert/x509/fwCert.h"
#include "cert/x509/fwCerts.h"
#include "runtime/conn/fwasync_fixture.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/methods/sicauth_errors.h"
#include "sic/peer/fwpeer.h"

namespace {

TEST(SslcaFinish, RevocationResultsMapToTheirErrors)
{
    const struct {
        int result;
        int strict, lenient; // under auth flags 0x0A and 0x1A
    } cases[] = {
        {fwVALIDATE_OK, 0, 0},
        {fwVALIDATE_NOT_YET_VALID, 321, 321},
        {fwVALIDATE_EXPIRED, 322, 322},
        {fwVALIDATE_REVOKED, 323, 323},
        {fwVALIDATE_NO_VALID_CRL, 324, 0},
        {fwVALIDATE_CRL_NOT_RETRIEVED, 325, 0},
        {fwVALIDATE_CRL_NOT_YET_VALID, 326, 0},
        {fwVALIDATE_CRL_EXPIRED, 327, 0},
        {fwVALIDATE_BAD_SIGNATURE, 317, 317},
        {fwVALIDATE_UNTRUSTED, 317, 317},
        {fwVALIDATE_CRL_FETCH_FAILED, 317, 317},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(sslca_validation_code(c.result, 0x0A), c.strict);
        EXPECT_EQ(sslca_validation_code(c.result, 0x1A), c.lenient);
    }
}

// A connection on a socket pair whose transport is a TLS object made here:
// its role, session and peer chain are the test's.
class SslcaFinishConn : public FwasyncTest {
protected:
    void SetUp() override
    {
        FwasyncTest::SetUp();
        int sv[2];
        make_pair(sv);
        conn = fwasync_new_conn_e(env, sv[0]);
        ASSERT_NE(conn, nullptr);
        sic__conn_status_attach(conn, "lea");
        conn->end_cb = on_end;
        conn->opaque = this;
        ssl.session.reset(hvxSSLsession_Save(hvxSSLsession_New()));
        ASSERT_EQ(fwasync_set_transport(conn, &plain, &ssl, nullptr), 0);
    }
    void TearDown() override
    {
        if (!ended)
            fwasync_end_conn(conn);
        run_turns(3);
        ssl.session.reset();
        ssl.params.reset();
        FwasyncTest::TearDown();
    }

    static void on_end(FwConn *conn)
    {
        auto *self = static_cast<SslcaFinishConn *>(conn->opaque);
        self->ended = true;
        self->error = sic_errno(conn);
        self->message = sic_errmsg(conn) ? sic_errmsg(conn) : "";
        fwasync_free_transport(conn);
        FwPeer_destroy(conn->sic_peer);
        conn->sic_peer = nullptr;
        sic__conn_status_release(conn);
    }

    // The peer presented the gateway's certificate.
    void peer_presents_gateway()
    {
        const Bytes &der = SicFiles::get().gw_der;
        ssl.session->peer_chain.reset(new fwCerts(0));
        ssl.session->peer_chain->Add(new fwCert(der.data(), static_cast<unsigned>(der.size())));
    }

    void peer_named(const char *name)
    {
        if (!conn->sic_peer)
            conn->sic_peer = FwPeer_create();
        FwPeer_set_sicname(conn->sic_peer, name);
    }

    IOFuncs plain{};
    _hvxSSL ssl{};
    FwConn *conn = nullptr;
    bool ended = false;
    int error = -1;
    std::string message;
};

TEST_F(SslcaFinishConn, PeerCertificateMustCarryThePeersSicName)
{
    peer_presents_gateway();
    const struct {
        const char *what;
        int client;
        const char *name; // null: the peer record names none
        int rc;
    } cases[] = {
        {"client, the name", 1, "CN=gw-one.example.test", 0},
        {"client, the name in another form", 1, "cn=GW-ONE.example.test", 0},
        {"client, another name", 1, "CN=gw-two.example.test", -1},
        {"client, no name", 1, nullptr, -1},
        {"client, empty name", 1, "", -1},
        {"server, no name", 0, nullptr, 0},
        {"server, another name", 0, "CN=gw-two.example.test", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ssl.client = c.client;
        FwPeer_destroy(conn->sic_peer);
        conn->sic_peer = nullptr;
        if (c.name)
            peer_named(c.name);
        EXPECT_EQ(sslca_verify_cert_sicname(conn), c.rc);
    }
}

TEST_F(SslcaFinishConn, AsymmetricPeerWithoutChainPassesTheNameCheck)
{
    ssl.client = 0;
    peer_named("CN=gw-one.example.test");
    EXPECT_EQ(sslca_verify_cert_sicname(conn), 0);
    fwasync_set_transport(conn, &plain, nullptr, nullptr);
    EXPECT_EQ(sslca_verify_cert_sicname(conn), -1) << "a named peer without TLS";
}

TEST_F(SslcaFinishConn, ValidChainMarksTheConnectionChecked)
{
    ssl.params.reset(hvxSSLparams_New(0x12));
    hvxSSLparams_SetAuthFlags(ssl.params.get(), 0x0A);
    sslca_validate_callback(fwVALIDATE_OK, nullptr, -1, -1, conn);
    EXPECT_TRUE(hvxSSL_GetFlag(&ssl, HVXSSL_FLAG_CRL_CHECKED));
    run_turns(2);
    EXPECT_EQ(ended ? error : 0, 0) << "no error recorded";
}

TEST_F(SslcaFinishConn, RefusedRevocationEndsTheConnectionWithItsText)
{
    ssl.params.reset(hvxSSLparams_New(0x12));
    hvxSSLparams_SetAuthFlags(ssl.params.get(), 0x1A);
    sslca_validate_callback(fwVALIDATE_REVOKED, "revoked", 0, -1, conn);
    ASSERT_TRUE(run_until([&] { return ended; }));
    EXPECT_EQ(error, 323);
    EXPECT_NE(message.find(fwValidationRC_GetString(fwVALIDATE_REVOKED)), std::string::npos) << message;
    EXPECT_FALSE(hvxSSL_GetFlag(&ssl, HVXSSL_FLAG_CRL_CHECKED));
}

// A server under revocation checks whose client sent no certificate: the
// check has no chain and fails to start, so no answer will ever come for
// it. The run fails, and nothing of the check is left behind: the
// sanitizer build's leak check at the exit of the process finds a check
// that no one freed.
TEST_F(SslcaFinishConn, RevocationCheckThatCannotStartFailsTheRun)
{
    ssl.client = 0;
    ssl.params.reset(hvxSSLparams_New(0x12));
    hvxSSLparams_SetAuthFlags(ssl.params.get(), 0x0A);
    peer_named("CN=gw-one.example.test");
    DefsPtr defs(sslca_defs_Init(1, nullptr, nullptr));
    ASSERT_NE(defs, nullptr);
    // The run's level above the fixture's, its record over the definitions,
    // as state 0 leaves it.
    const FwConnHandler idle = [](FwConn *, void *, int) { return 1; };
    ASSERT_EQ(fwasync_handler_call(conn, idle, 0), 1);
    conn->opaque = defs.get();
    SslcaRun *run = sslca__run_begin(conn);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(sslca_finish(conn), 0);
    EXPECT_EQ(sic_errno(conn), SICAUTH_ERR_CRL_VALIDATION);
    EXPECT_EQ(run->pending, nullptr);
    // The end releases the run's record while its definitions live.
    fwasync_end_conn(conn);
    EXPECT_TRUE(run_until([&] { return ended; }));
}

} // namespace
