// Connections bound to TLS on both ends of a socket pair in one event loop:
// a handshake flight larger than the socket's buffer, the negotiation
// time-out, the revocation step, and stopping TLS on a live connection.
#include <gtest/gtest.h>

#include <openssl/sha.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/conn/hvxssl_conn_hmac.h"
#include "auth/ssl/conn/ssl_conn_test_support.h"
#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "cert/x509/fwCert.h"
#include "cert/x509/fwCerts.h"

namespace {

class SslConnEnds : public TlsPairTest {
protected:
    void SetUp() override
    {
        TlsPairTest::SetUp();
        if (HasFatalFailure())
            return;
        use_certificate(server_params->ctx.get(), "rsa1024", "/CN=tls ends server");
    }
};

TEST_F(SslConnEnds, FlightLargerThanTheSocketBufferIsWrittenAsTheSocketDrains)
{
    // A certificate request naming many CAs makes the server's flight far
    // larger than the socket may hold: the server must wait for the socket
    // to drain, since the client has nothing to send before the flight is
    // complete.
    STACK_OF(X509_NAME) *names = sk_X509_NAME_new_null();
    for (int i = 0; i < 200; ++i) {
        X509_NAME *name = X509_NAME_new();
        std::string cn = "certificate authority number " + std::to_string(i) + " of a long list of them";
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char *>(cn.c_str()), -1, -1, 0);
        sk_X509_NAME_push(names, name);
    }
    SSL_CTX_set_client_CA_list(server_params->ctx.get(), names);
    hvxSSLparams_SetAuthFlags(server_params.get(), HVXSSL_AUTH_VERIFY);
    int small = 4096;
    for (int fd : sv) {
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    ASSERT_TRUE(bind_both());
    // Well below the negotiation time-out, which is what a server that
    // waits for input only would run into.
    ASSERT_TRUE(both_negotiated(10000));
    EXPECT_TRUE(client.connected) << client.ssl_error;
    EXPECT_TRUE(server.connected) << server.ssl_error;
}

TEST_F(SslConnEnds, NegotiationTimeOutEndsTheConnection)
{
    // A client whose server never answers.
    ASSERT_EQ(hvxSSL_fwasync_connect(bind_conn(env, sv[0], client), client_params.get(), nullptr), 0);
    sv[0] = -1;
    hvxSSL_fwasyncGetSSL(client.conn)->timeout = 200;
    EXPECT_EQ(hvxSSL_fwasync_stop(client.conn), -1) << "still negotiating";
    ASSERT_TRUE(run_until([&] { return client.ended; }, 10000));
    EXPECT_FALSE(client.connected);
    EXPECT_EQ(client.ssl_error, "hvxssl timeout");
    EXPECT_EQ(client.sic_error, 301);
    server.ended = true;
}

TEST_F(SslConnEnds, LongerInactivityTimeOutBecomesTheNegotiationTimeOut)
{
    struct Case {
        int inactivity, negotiation;
    };
    for (Case c : {Case{90000, 90000}, Case{30000, 60000}}) {
        Bound b;
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        fcntl(pair[0], F_SETFL, O_NONBLOCK);
        FwConn *conn = bind_conn(env, pair[0], b);
        fwasync_set_timeout(conn, c.inactivity);
        ASSERT_EQ(hvxSSL_fwasync_connect(conn, client_params.get(), nullptr), 0);
        _hvxSSL *tls = hvxSSL_fwasyncGetSSL(conn);
        EXPECT_EQ(tls->timeout, 60000) << "the first wait";
        run_turns(2);
        EXPECT_EQ(tls->timeout, c.negotiation) << c.inactivity;
        fwasync_end_conn(conn);
        ASSERT_TRUE(run_until([&] { return b.ended; }));
        run_turns(3);
        close(pair[1]);
    }
    client.ended = server.ended = true;
}

TEST_F(SslConnEnds, RevocationAskedForWithoutAVerifiedPeerChainFailsTheConnection)
{
    // The client's certificate goes through the context; the server trusts
    // it directly, so its chain is complete without a verification callback.
    X509 *client_cert = self_signed("rsa1024", "/CN=tls ends client");
    ASSERT_NE(client_cert, nullptr);
    PkeyPtr client_key = read_key(test_key("rsa1024"));
    ASSERT_EQ(SSL_CTX_use_certificate(client_params->ctx.get(), client_cert), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey(client_params->ctx.get(), client_key.get()), 1);
    ASSERT_EQ(X509_STORE_add_cert(SSL_CTX_get_cert_store(server_params->ctx.get()), client_cert), 1);
    // The revocation step after the handshake is what is tested here: the
    // library's own check against the store replaces the layer's chain check,
    // so the session holds no verified chain and revocation cannot be
    // checked, not even leniently.
    SSL_CTX_set_cert_verify_callback(server_params->ctx.get(), nullptr, nullptr);
    X509_free(client_cert);

    struct Case {
        int auth_flags;
        bool connected;
    };
    for (Case c :
         {Case{HVXSSL_AUTH_REQUIRE_CERT, true}, Case{HVXSSL_AUTH_REQUIRE_CERT | HVXSSL_AUTH_CRL, false},
          Case{HVXSSL_AUTH_REQUIRE_CERT | HVXSSL_AUTH_CRL_LENIENT, false}}) {
        SCOPED_TRACE(c.auth_flags);
        hvxSSLparams_SetAuthFlags(server_params.get(), c.auth_flags);
        client = Bound{};
        server = Bound{};
        if (sv[0] < 0) {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
            fcntl(sv[0], F_SETFL, O_NONBLOCK);
            fcntl(sv[1], F_SETFL, O_NONBLOCK);
        }
        ASSERT_TRUE(bind_both());
        ASSERT_TRUE(run_until([&] { return server.connected || server.ended; }));
        EXPECT_EQ(server.connected, c.connected);
        if (!c.connected) {
            EXPECT_EQ(server.ssl_error, "validate bad input.");
            EXPECT_EQ(server.sic_error, 301);
        }
        for (Bound *b : {&client, &server})
            if (b->conn)
                fwasync_end_conn(b->conn);
        ASSERT_TRUE(run_until([&] { return client.ended && server.ended; }));
        run_turns(3);
    }
}

TEST_F(SslConnEnds, StoppedTlsLeavesTheConnectionInClear)
{
    // The client sends "ping" through TLS and stops TLS once it went out;
    // the server stops TLS after reading it and answers in clear.
    client.on_input = [](Bound &b, FwConn *conn, void *data, int) {
        if (b.received.empty() && data && conn->req_len == 0 && conn->out_len == 0 && !b.ended) {
            if (hvxSSL_GetStat(hvxSSL_fwasyncGetSSL(conn)) == hvxSSL_St_Connected && !conn->value) {
                conn->value = 1;
                fwasync_conn_send(conn, "ping", 4);
            }
        } else if (!data && conn->value == 1) {
            conn->value = 2;
            EXPECT_EQ(hvxSSL_fwasync_stop(conn), 0);
            fwasync_conn_get(conn, 4);
        }
        return 1;
    };
    server.on_input = [](Bound &b, FwConn *conn, void *, int) {
        if (b.received.empty() && conn->req_len == 0) {
            fwasync_conn_get(conn, 4);
        } else if (b.received == "ping" && conn->value == 0) {
            conn->value = 1;
            EXPECT_EQ(hvxSSL_fwasync_stop(conn), 0);
            fwasync_conn_send(conn, "pong", 4);
        }
        return 1;
    };
    ASSERT_TRUE(bind_both());
    ASSERT_TRUE(run_until([&] { return client.received == "pong" || client.ended || server.ended; }));
    EXPECT_EQ(server.received, "ping");
    EXPECT_EQ(client.received, "pong");
    // The client read the server's close notification before the clear
    // bytes; the server sent them without waiting for the client's.
    EXPECT_EQ(hvxSSL_GetStat(hvxSSL_fwasyncGetSSL(client.conn)), hvxSSL_St_Stopped);
    int server_state = hvxSSL_GetStat(hvxSSL_fwasyncGetSSL(server.conn));
    EXPECT_TRUE(server_state == hvxSSL_St_Stopped || server_state == hvxSSL_St_WaitForStop) << server_state;

    // Bytes written on the socket itself now reach the client's handler.
    fwasync_conn_get(client.conn, 5);
    fwasync_set_events(client.conn);
    client.received.clear();
    int server_fd = server.conn->fd;
    ASSERT_EQ(write(server_fd, "clear", 5), 5);
    EXPECT_TRUE(run_until([&] { return client.received == "clear"; })) << client.received;
}

TEST_F(SslConnEnds, MasterSecretHmacsAgreeOnBothEndsAndRefuseWhatIsMissing)
{
    ASSERT_EQ(hvxSSLparams_SetCipherSuite(client_params.get(), "strong", "strong", HVXSSL_CIPHERS_ADH), 0);
    ASSERT_EQ(hvxSSLparams_SetCipherSuite(server_params.get(), "strong", "strong", HVXSSL_CIPHERS_ADH), 0);
    SSL_CTX_set_dh_auto(server_params->ctx.get(), 1);
    ASSERT_TRUE(bind_both());
    ASSERT_TRUE(both_negotiated());
    ASSERT_TRUE(client.connected && server.connected);
    _hvxSSL *c = hvxSSL_fwasyncGetSSL(client.conn), *s = hvxSSL_fwasyncGetSSL(server.conn);

    unsigned char cs[20], ss[20], cc[20], sc[20], peer[20];
    ASSERT_EQ(hvxssl_compute_server_hmac("shared words", c, cs, sizeof cs), 0);
    ASSERT_EQ(hvxssl_compute_server_hmac("shared words", s, ss, sizeof ss), 0);
    ASSERT_EQ(hvxssl_compute_client_hmac("shared words", c, cc, sizeof cc), 0);
    ASSERT_EQ(hvxssl_compute_client_hmac("shared words", s, sc, sizeof sc), 0);
    EXPECT_EQ(0, memcmp(cs, ss, 20)) << "both ends, one secret";
    EXPECT_EQ(0, memcmp(cc, sc, 20));
    EXPECT_NE(0, memcmp(cs, cc, 20)) << "the labels differ";
    EXPECT_EQ(hvxssl_testpeerhmac("shared words", c, peer, sizeof peer), 0);
    ASSERT_EQ(hvxssl_compute_server_hmac("other words", c, cc, sizeof cc), 0);
    EXPECT_NE(0, memcmp(cs, cc, 20)) << "the key text counts";

    // Each missing argument fails rather than leaving out as it was.
    struct Case {
        const char *key;
        const _hvxSSL *conn;
        unsigned char *out;
        int size;
    };
    for (Case k : {Case{nullptr, c, cs, 20}, Case{"k", nullptr, cs, 20}, Case{"k", c, nullptr, 20},
                   Case{"k", c, cs, 19}}) {
        EXPECT_EQ(hvxssl_compute_server_hmac(k.key, k.conn, k.out, k.size), -1);
        EXPECT_EQ(hvxssl_compute_client_hmac(k.key, k.conn, k.out, k.size), -1);
        EXPECT_EQ(hvxssl_testpeerhmac(k.key, k.conn, k.out, k.size), -1);
    }
    EXPECT_EQ(hvxssl_computehmac("k", c, cs, 0, cs, 20), -1);
}

TEST_F(SslConnEnds, PeerCertificateHashIsOverThePeerChainsFirstCertificate)
{
    ASSERT_TRUE(bind_both());
    ASSERT_TRUE(both_negotiated());
    ASSERT_TRUE(client.connected && server.connected);
    _hvxSSL *c = hvxSSL_fwasyncGetSSL(client.conn);
    unsigned char hash[20];
    EXPECT_EQ(hvxSSL_peercert_hash(c, hash), -1) << "no peer chain kept";
    EXPECT_EQ(hvxssl_testpeerhmac("k", c, hash, sizeof hash), -1) << "no DH value in an RSA key exchange";

    std::vector<unsigned char> der(static_cast<size_t>(hvxSSL_GetPeerCertificate(c, nullptr)));
    ASSERT_FALSE(der.empty());
    ASSERT_EQ(hvxSSL_GetPeerCertificate(c, der.data()), int(der.size()));
    fwCerts *chain = new fwCerts(1);
    chain->Add(fwCert_Decode(reinterpret_cast<const char *>(der.data()), int(der.size())));
    hvxSSL_GetSession(c)->peer_chain.reset(chain);

    unsigned char expected[SHA_DIGEST_LENGTH];
    SHA1(der.data(), der.size(), expected);
    EXPECT_EQ(hvxSSL_fwasync_peercert_hash(client.conn, hash), 20);
    EXPECT_EQ(0, memcmp(hash, expected, sizeof expected));
    EXPECT_EQ(hvxSSL_peercert_hash_len(), 20);
    EXPECT_EQ(hvxSSL_fwasync_peercert_hash(nullptr, hash), -1);
    EXPECT_EQ(hvxSSL_peercert_hash(c, nullptr), -1);
}

} // namespace
