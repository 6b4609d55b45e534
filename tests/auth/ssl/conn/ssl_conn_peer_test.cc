// Connections bound to TLS against the openssl tool on loopback: the suite
// each row negotiates, a refused handshake, resumption from a session
// buffer, the peer's DH value, bytes read ahead, and a peer that resets.
#include <gtest/gtest.h>

#include <openssl/bn.h>

#include <string>
#include <vector>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/conn/ssl_conn_test_support.h"
#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "support/loop_child.h"

namespace {

class SslConnPeer : public ToolPeerTest {
protected:
    // Made once per test in the fixture's directory; server_args names its files.
    ToolCert server_cert{dir, "rsa2048", "/CN=tls peer server"};

    // The protocol flag is -no_tls1_3 unless extra names one (the tool
    // refuses both).
    std::string server_args(uint16_t port, const std::string &cipher, const std::string &extra = "") const
    {
        // An extra argument containing "-tls1" picks the protocol itself: extra "" adds "
        // -no_tls1_3", while extra "-tls1" adds nothing.
        std::string protocol = extra.find("-tls1") == std::string::npos ? " -no_tls1_3" : "";
        // Security level 0 lets the tool accept suites such as NULL-SHA and ADH, and TLSv1.
        return "s_server -accept 127.0.0.1:" + std::to_string(port) + " -cert " + server_cert.cert +
               " -key " + server_cert.key + protocol + " -cipher '" + cipher + ":@SECLEVEL=0' " + extra;
    }

    // Our client on a new connection to the tool's server.
    FwConn *connect_client(uint16_t port, _hvxSSLparams *params, hvxSSLsession *session, Bound &b)
    {
        // EXPECT rather than ASSERT, since the helper returns a value; a failed connect is
        // reported by the checks that follow.
        int fd = connect_loopback(port);
        EXPECT_GE(fd, 0);
        FwConn *conn = bind_conn(env, fd, b);
        // 0 only means the handshake started; its outcome comes later through b.
        EXPECT_EQ(hvxSSL_fwasync_connect(conn, params, session), 0);
        return conn;
    }
};

TEST_F(SslConnPeer, EachRowNegotiatesItsSuiteAndCarriesData)
{
    struct Case {
        const char *row;
        // flags and prefs go with row to conn_params; server_cipher is the only suite the tool
        // offers and also the name expected to be negotiated.
        int flags;
        int prefs;
        const char *server_cipher;
        const char *server_extra;
        const char *version;
    };
    const Case cases[] = {
        {"auth", HVXSSL_CIPHERS_CERT, 0, "NULL-SHA", "", "TLSv1.2"},
        {"strong", HVXSSL_CIPHERS_CERT, 0, "ECDHE-RSA-AES128-GCM-SHA256", "", "TLSv1.2"},
        {"strong", HVXSSL_CIPHERS_CERT, 0, "AES256-SHA", "", "TLSv1.2"},
        {"strong", HVXSSL_CIPHERS_ADH, 0, "ADH-AES128-SHA", "", "TLSv1.2"},
        {"strong", HVXSSL_CIPHERS_CERT, HVXSSL_PREF_TLS1, "AES128-SHA", "-tls1", "TLSv1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.server_cipher);
        uint16_t port = free_loopback_port();
        ToolPeer server(dir, server_args(port, c.server_cipher, c.server_extra));
        ParamsPtr params = conn_params(c.row, c.flags, c.prefs);
        Bound b;
        // Queues "ping\n" once the connection is up, then asks for 5 bytes, the length of
        // "pong\n".
        b.on_input = [](Bound &bb, FwConn *conn, void *, int) {
            // Run only while nothing was received and nothing is queued or requested, so later
            // calls never send "ping\n" a second time.
            if (bb.received.empty() && bb.connected && conn->out_len == 0 && conn->req_len == 0) {
                fwasync_conn_send(conn, "ping\n", 5);
                fwasync_conn_get(conn, 5);
            }
            return 1;
        };
        connect_client(port, params.get(), nullptr, b);
        ASSERT_TRUE(negotiated(b));
        ASSERT_TRUE(b.connected) << b.ssl_error;
        _hvxSSL *tls = hvxSSL_fwasyncGetSSL(b.conn);
        EXPECT_STREQ(SSL_get_cipher_name(tls->ssl.get()), c.server_cipher);
        EXPECT_STREQ(hvxSSL_version(tls), c.version);
        EXPECT_EQ(hvxSSL_GetStat(tls), hvxSSL_St_Connected);
        // True only for the ADH row.
        EXPECT_EQ(hvxSSL_IsADH(tls), c.flags == HVXSSL_CIPHERS_ADH);
        EXPECT_TRUE(server.wait_for("ping"));
        server.send("pong\n");
        EXPECT_TRUE(run_until([&] { return b.received == "pong\n"; })) << b.received;
        finish(b);
    }
}

TEST_F(SslConnPeer, RefusedHandshakeEndsTheConnectionWithItsError)
{
    uint16_t port = free_loopback_port();
    // The tool offers only NULL-SHA, which the "auth" row negotiates above but the "strong" row
    // does not, so the handshake has no suite in common.
    ToolPeer server(dir, server_args(port, "NULL-SHA"));
    ParamsPtr params = conn_params("strong", HVXSSL_CIPHERS_CERT);
    Bound b;
    connect_client(port, params.get(), nullptr, b);
    ASSERT_TRUE(negotiated(b));
    EXPECT_FALSE(b.connected);
    EXPECT_TRUE(b.ended);
    // The refusal is reported with a connection error code and a library error text, not just as
    // an end.
    EXPECT_TRUE(is_sic_error(b.sic_error)) << b.sic_error;
    EXPECT_FALSE(b.ssl_error.empty());
}

TEST_F(SslConnPeer, SessionFromBufferIsResumed)
{
    uint16_t port = free_loopback_port();
    ToolPeer server(dir, server_args(port, "AES128-SHA"));
    ParamsPtr params = conn_params("strong", HVXSSL_CIPHERS_CERT);

    // The same object goes to the first connection and, after it ends, is written to bytes.
    hvxSSLsession *first = hvxSSLsession_Save(hvxSSLsession_New());
    Bound full;
    connect_client(port, params.get(), first, full);
    ASSERT_TRUE(negotiated(full));
    ASSERT_TRUE(full.connected) << full.ssl_error;
    EXPECT_EQ(hvxSSL_session_hit(hvxSSL_fwasyncGetSSL(full.conn)), 0);
    finish(full);

    // ToBuf with a null buffer returns the size needed; the second call writes that many bytes and
    // returns the same count.
    std::vector<unsigned char> buf(static_cast<size_t>(hvxSSLsession_ToBuf(first, nullptr)));
    ASSERT_EQ(hvxSSLsession_ToBuf(first, buf.data()), static_cast<int>(buf.size()));
    // first is freed before FromBuf, so the resumed connection can use only what the bytes carry.
    hvxSSLsession_Free(first);
    hvxSSLsession *stored = hvxSSLsession_FromBuf(buf.data(), static_cast<int>(buf.size()), nullptr);
    ASSERT_NE(stored, nullptr);

    Bound resumed;
    connect_client(port, params.get(), stored, resumed);
    ASSERT_TRUE(negotiated(resumed));
    ASSERT_TRUE(resumed.connected) << resumed.ssl_error;
    // 1: the server took the stored session instead of a full handshake.
    EXPECT_EQ(hvxSSL_session_hit(hvxSSL_fwasyncGetSSL(resumed.conn)), 1);
    finish(resumed);
    hvxSSLsession_Free(stored);
}

// Two calls: the first with a null buffer gives the length, the second fills the vector; a length
// of 0 or less gives an empty vector.
std::vector<unsigned char> peer_dh(FwConn *conn)
{
    _hvxSSL *tls = hvxSSL_fwasyncGetSSL(conn);
    int len = hvxSSL_GetPeerDH(tls, nullptr);
    std::vector<unsigned char> v(static_cast<size_t>(len > 0 ? len : 0));
    if (len > 0) {
        EXPECT_EQ(hvxSSL_GetPeerDH(tls, v.data()), len);
    }
    return v;
}

TEST_F(SslConnPeer, PeerDhIsWhatThePeerSent)
{
    // Our client: the value of the tool server's key exchange message.
    {
        uint16_t port = free_loopback_port();
        // -msg makes the tool print each handshake message, which msg_dump parses below.
        ToolPeer server(dir, server_args(port, "ADH-AES128-SHA", "-msg"));
        ParamsPtr params = conn_params("strong", HVXSSL_CIPHERS_ADH);
        Bound b;
        connect_client(port, params.get(), nullptr, b);
        ASSERT_TRUE(negotiated(b));
        ASSERT_TRUE(b.connected) << b.ssl_error;
        // Waiting for "Finished" ensures the tool has printed the key exchange message.
        ASSERT_TRUE(server.wait_for("Finished"));
        auto ske = msg_dump(server.output(), ">>>", "ServerKeyExchange");
        ASSERT_FALSE(ske.empty()) << server.output();
        EXPECT_EQ(peer_dh(b.conn), kx_value(ske, 2));
        finish(b);
    }
    // Our server: the value of the tool client's key exchange message.
    {
        Listener listener;
        ToolPeer client(dir, "s_client -connect 127.0.0.1:" + std::to_string(listener.port) +
                                 " -no_tls1_3 -cipher 'ADH-AES256-SHA:@SECLEVEL=0' -msg -ign_eof");
        int fd = listener.accept_one();
        ASSERT_GE(fd, 0);
        ParamsPtr params = conn_params("strong", HVXSSL_CIPHERS_ADH);
        // The group of the anonymous key exchange (the layer's own DH
        // callback is not installed by this connection's tests).
        SSL_CTX_set_dh_auto(params->ctx.get(), 1);
        Bound b;
        // The accepted socket is bound to our end, which takes the server role on it.
        ASSERT_EQ(hvxSSL_fwasync_accept(bind_conn(env, fd, b), params.get()), 0);
        ASSERT_TRUE(negotiated(b));
        ASSERT_TRUE(b.connected) << b.ssl_error;
        ASSERT_TRUE(client.wait_for("Finished"));
        auto cke = msg_dump(client.output(), ">>>", "ClientKeyExchange");
        ASSERT_FALSE(cke.empty()) << client.output();
        EXPECT_EQ(peer_dh(b.conn), kx_value(cke, 0));
        finish(b);
    }
}

TEST_F(SslConnPeer, BytesReadAheadAreTheFirstTlsReads)
{
    Listener listener;
    ToolPeer client(dir, "s_client -connect 127.0.0.1:" + std::to_string(listener.port) +
                             " -no_tls1_3 -cipher 'AES128-SHA:@SECLEVEL=0' -ign_eof");
    int fd = listener.accept_one();
    ASSERT_GE(fd, 0);
    // The record header of the client's hello, taken off the socket as a
    // protocol sniffer would.
    unsigned char head[5];
    // Waits up to 20000 ms for the client's first bytes.
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1);
    // Exactly the five header bytes; the rest of the hello stays on the socket.
    ASSERT_EQ(recv(fd, head, sizeof head, 0), ssize_t(sizeof head));
    ASSERT_EQ(head[0], 22) << "a handshake record";

    ParamsPtr params = conn_params("strong", HVXSSL_CIPHERS_CERT);
    use_certificate(params->ctx.get(), "rsa2048", "/CN=tls read ahead");
    Bound b;
    // Asks for 6 bytes, the length of "hello\n", once and only before anything is received.
    b.on_input = [](Bound &bb, FwConn *conn, void *, int) {
        if (bb.received.empty() && conn->req_len == 0)
            fwasync_conn_get(conn, 6);
        return 1;
    };
    // The five header bytes go back to the connection, so TLS reads them first and then the rest
    // of the hello from the socket.
    ASSERT_EQ(hvxSSL_fwasync_accept_with_read_data(bind_conn(env, fd, b), params.get(), head, sizeof head),
              0);
    ASSERT_TRUE(negotiated(b));
    ASSERT_TRUE(b.connected) << b.ssl_error;
    client.send("hello\n");
    EXPECT_TRUE(run_until([&] { return b.received == "hello\n"; })) << b.received;
    finish(b);
}

TEST_F(SslConnPeer, PeerResetEndsTheConnectionNotTheProcess)
{
    RunInChild(-1, [&] {
        // The process's default: a write to a reset peer kills it unless
        // the write asks not to.
        signal(SIGPIPE, SIG_DFL);
        // An event environment of its own for the body, destroyed at its end.
        fwd_env *child_env = fwd_env_init();
        uint16_t port = free_loopback_port();
        ToolPeer server(dir, server_args(port, "AES128-SHA"));
        ParamsPtr params = conn_params("strong", HVXSSL_CIPHERS_CERT);
        Bound b;
        int fd = connect_loopback(port);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(hvxSSL_fwasync_connect(bind_conn(child_env, fd, b), params.get(), nullptr), 0);
        // Up to 30000 ms for the handshake to end either way.
        ASSERT_TRUE(run_until([&] { return b.connected || b.ended; }, 30000, child_env));
        ASSERT_TRUE(b.connected) << b.ssl_error;
        server.kill_now();
        // The first write may still go out; the peer's reset makes a later
        // one fail.
        for (int i = 0; i < 50 && !b.ended; ++i) {
            fwasync_conn_send(b.conn, "data", 4);
            fwasync_set_events(b.conn);
            run_until([&] { return b.ended; }, 100, child_env);
        }
        EXPECT_TRUE(b.ended);
        // One more 100 ms turn, whose predicate is never true, so events still pending run before
        // the environment is destroyed.
        run_until([] { return false; }, 100, child_env);
        fwd_env_destroy(child_env);
    });
}

} // namespace
