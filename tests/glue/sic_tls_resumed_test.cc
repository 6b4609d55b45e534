// Whether the TLS session of a session's connection was resumed: two
// connections of the library's own client and server, the second offering
// the session of the first, each end asked through a session of an
// authenticated connection as a log server asks for its clients.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/conn/ssl_conn_test_support.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "cert/x509/fwCert.h"
#include "cert/x509/fwCerts.h"
#include "glue/sic_glue.h"
#include "session/comm/nexal_comm.h"
#include "session/comm/nexal_comm_record.h"
#include "session/env/nexal_errno.h"
#include "session/session/nexal_session_record.h"
#include "tests/glue/glue_cert_test_support.h"
#include "tests/sic/sic_lines_test_support.h"

namespace {

// One end's connection as a session of an authenticated connection sees it.
struct SessionOn {
    NexalTcpConn tcp{};
    _NexalComm comm{};
    _NexalSession session{};

    explicit SessionOn(FwConn *conn)
    {
        tcp.conn = conn;
        comm.tcp = &tcp;
        comm.type = NEXAL_COMM_AUTH;
        comm.state = NEXAL_COMM_CONNECTED;
        session.comm = &comm;
    }
};

class TlsResumedTest : public FwasyncTest {
protected:
    ParamsPtr client_params = conn_params("strong", HVXSSL_CIPHERS_CERT);
    ParamsPtr server_params = conn_params("strong", HVXSSL_CIPHERS_CERT);
    Bound client[2], server[2];

    void SetUp() override
    {
        FwasyncTest::SetUp();
        const SicFiles &files = GlueCertFiles::get().sic;
        SSL_CTX *ctx = server_params->ctx.get();
        ASSERT_EQ(SSL_CTX_use_certificate_file(ctx, files.gw_pem.c_str(), SSL_FILETYPE_PEM), 1);
        ASSERT_EQ(SSL_CTX_use_PrivateKey_file(ctx, test_key("rsa1024").c_str(), SSL_FILETYPE_PEM), 1);
    }

    void TearDown() override
    {
        for (Bound *b : {&client[0], &server[0], &client[1], &server[1]})
            if (b->conn)
                fwasync_end_conn(b->conn);
        run_until([&] {
            for (const Bound *b : {&client[0], &server[0], &client[1], &server[1]})
                if (b->conn)
                    return false;
            return true;
        });
        run_turns(3);
        FwasyncTest::TearDown();
    }

    // Connection i of the client, which offers session when it holds one,
    // to the server; false unless both ends negotiated.
    bool connect(int i, hvxSSLsession *session)
    {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
            return false;
        fcntl(sv[0], F_SETFL, O_NONBLOCK);
        fcntl(sv[1], F_SETFL, O_NONBLOCK);
        if (hvxSSL_fwasync_connect(bind_conn(env, sv[0], client[i]), client_params.get(), session) != 0 ||
            hvxSSL_fwasync_accept(bind_conn(env, sv[1], server[i]), server_params.get()) != 0)
            return false;
        run_until([&] {
            return (client[i].connected || client[i].ended) && (server[i].connected || server[i].ended);
        });
        return client[i].connected && server[i].connected;
    }
};

// Each end of both connections, for a method of each family over TLS:
// the first made its session by a full handshake, the second resumed it.
TEST_F(TlsResumedTest, EachEndSaysWhetherItsSessionWasResumed)
{
    hvxSSLsession *kept = hvxSSLsession_Save(hvxSSLsession_New());
    ASSERT_TRUE(connect(0, kept));
    // The server's certificate as the kept session's peer chain, where the
    // certificate methods' verification puts it: a resumption must show the
    // same peer.
    _hvxSSL *tls = hvxSSL_fwasyncGetSSL(client[0].conn);
    std::string der(static_cast<size_t>(hvxSSL_GetPeerCertificate(tls, nullptr)), '\0');
    ASSERT_FALSE(der.empty());
    ASSERT_EQ(hvxSSL_GetPeerCertificate(tls, reinterpret_cast<unsigned char *>(der.data())), int(der.size()));
    fwCerts *chain = new fwCerts(1);
    chain->Add(fwCert_Decode(der.data(), int(der.size())));
    kept->peer_chain.reset(chain);
    ASSERT_TRUE(connect(1, kept)) << client[1].ssl_error << " / " << server[1].ssl_error;
    for (const char *method : {"sslca", "asym_sslca_rc4", "sslca_clear", "ssl", "sslclear"}) {
        for (int i = 0; i < 2; i++) {
            for (Bound *end : {&client[i], &server[i]}) {
                SCOPED_TRACE(std::string(method) + (end == &client[i] ? " client " : " server ") +
                             std::to_string(i));
                end->conn->sic_method = method;
                SessionOn on(end->conn);
                int resumed = -1;
                ASSERT_EQ(nexal_sic_get_tls_resumed(&on.session, &resumed), 0);
                EXPECT_EQ(resumed, i);
            }
        }
    }
    hvxSSLsession_Free(kept);
}

// A method without TLS, a connection that is not up, and missing arguments
// give no answer, each with its line; the TLS connection is not asked.
TEST_F(TlsResumedTest, NoAnswerWithoutTlsOnAnUpConnection)
{
    ASSERT_TRUE(connect(0, nullptr));
    FwConn *conn = client[0].conn;
    struct Case {
        const char *method;
        uint8_t state;
        const char *line;
    } const cases[] = {
        {nullptr, NEXAL_COMM_CONNECTED,
         "nexal_sic_get_tls_resumed: sic_method undefined does not run over TLS"},
        {"none", NEXAL_COMM_CONNECTED, "nexal_sic_get_tls_resumed: sic_method none does not run over TLS"},
        {"fwn1", NEXAL_COMM_CONNECTED, "nexal_sic_get_tls_resumed: sic_method fwn1 does not run over TLS"},
        {"local", NEXAL_COMM_CONNECTED, "nexal_sic_get_tls_resumed: sic_method local does not run over TLS"},
        {"sslca", 0, "nexal_sic_get_sic_method: session not connected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        conn->sic_method = c.method;
        SessionOn on(conn);
        on.comm.state = c.state;
        int resumed = 7;
        Lines lines;
        EXPECT_EQ(nexal_sic_get_tls_resumed(&on.session, &resumed), -1);
        EXPECT_EQ(resumed, 7);
        EXPECT_TRUE(lines.has(c.line));
    }
    conn->sic_method = "sslca";
    SessionOn on(conn);
    EXPECT_EQ(nexal_sic_get_tls_resumed(&on.session, nullptr), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
    int resumed = 0;
    EXPECT_EQ(nexal_sic_get_tls_resumed(nullptr, &resumed), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
}

} // namespace
