// A server connection in buffered mode, the caller carrying the bytes to
// and from a plain TLS client, and a blocking client against the openssl
// tool.
#include <gtest/gtest.h>

#include <string>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/conn/ssl_conn_test_support.h"
#include "auth/ssl/ctx/hvxssl.h"

namespace {

// A plain TLS client whose network side the test reads and writes.
struct PlainClient {
    // Owns the SSL; through SSL_set_bio the SSL owns the inner half of the pair, while net is
    // freed by the destructor.
    SslPtr ssl;
    BIO *net = nullptr;

    // With sizes 0 the pair uses default buffers; what the SSL writes to inner is read from net,
    // and what the test writes to net the SSL reads.
    explicit PlainClient(SSL_CTX *ctx) : ssl(SSL_new(ctx))
    {
        BIO *inner = nullptr;
        BIO_new_bio_pair(&inner, 0, &net, 0);
        SSL_set_bio(ssl.get(), inner, inner);
        // Client role, so SSL_do_handshake sends the first flight without waiting for input.
        SSL_set_connect_state(ssl.get());
    }
    ~PlainClient() { BIO_free(net); }

    // Drains every byte waiting on net; returns an empty string when the SSL produced nothing new.
    std::string take()
    {
        std::string out;
        char buf[4096];
        for (int n; (n = BIO_read(net, buf, sizeof buf)) > 0;)
            out.append(buf, size_t(n));
        return out;
    }
    // Skips a length of 0, which a step with nothing to send reports, so an empty answer never
    // counts as a failed write.
    void give(const unsigned char *bytes, int len)
    {
        if (len > 0) {
            ASSERT_EQ(BIO_write(net, bytes, len), len);
        }
    }
};

TEST(SslConnBuffered, CallerCarriesTheHandshakeAndTheData)
{
    ParamsPtr server_params = conn_params("strong", HVXSSL_CIPHERS_CERT);
    ParamsPtr client_params = conn_params("strong", HVXSSL_CIPHERS_CERT);
    use_certificate(server_params->ctx.get(), "rsa1024", "/CN=tls buffered server");
    hvxSSLparams_SetAuthFlags(server_params.get(), HVXSSL_AUTH_NO_VERIFY | HVXSSL_AUTH_CRL);
    _hvxSSL *server = nullptr;
    ASSERT_EQ(hvxSSL_Buffered_InitAccept(server_params.get(), &server, nullptr), 0);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(hvxSSL_GetStat(server), hvxSSL_St_ServerNegotiating);

    // out starts non-null and out_len at -1, so the checks below show that the step itself writes
    // null and 0.
    unsigned char *out = reinterpret_cast<unsigned char *>(1);
    int out_len = -1;
    // A null out pointer is refused with HVXSSL_INTERNAL before any TLS work.
    EXPECT_EQ(hvxSSL_Buffered_Negotiate(server, nullptr, 0, nullptr, &out_len), HVXSSL_INTERNAL)
        << "no outbuf";
    // Nothing came yet: the step waits and has nothing to send.
    EXPECT_EQ(hvxSSL_Buffered_Negotiate(server, nullptr, 0, &out, &out_len), HVXSSL_SYNC_WOULD_BLOCK);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(out_len, 0);

    PlainClient client(client_params->ctx.get());
    int rc = HVXSSL_SYNC_WOULD_BLOCK;
    // At most 10 rounds; each round the client makes its next flight, the server consumes it and
    // answers, and the loop stops as soon as the server no longer reports it would block.
    for (int round = 0; round < 10 && rc == HVXSSL_SYNC_WOULD_BLOCK; ++round) {
        SSL_do_handshake(client.ssl.get());
        std::string in = client.take();
        rc = hvxSSL_Buffered_Negotiate_Revised(server, in.data(), int(in.size()), &out, &out_len);
        client.give(out, out_len);
        // FreeBuffer takes the pointer's address and sets it to null, so every round starts with
        // out null.
        hvxSSL_FreeBuffer(&out);
        EXPECT_EQ(out, nullptr);
    }
    // Revocation was asked for and could not be checked.
    EXPECT_EQ(rc, HVXSSL_OK_NO_CRL);
    // The client still has to consume the server's last flight, handed over by give in the final
    // round.
    ASSERT_EQ(SSL_do_handshake(client.ssl.get()), 1);
    EXPECT_EQ(hvxSSL_GetStat(server), hvxSSL_St_Connected);

    ASSERT_EQ(SSL_write(client.ssl.get(), "carried", 7), 7);
    std::string in = client.take();
    // The record bytes go in and the plaintext comes out: 7 bytes in a new buffer, returned as the
    // count, which the caller frees.
    EXPECT_EQ(hvxSSL_Buffered_Read(server, in.data(), int(in.size()), &out, &out_len), 7);
    ASSERT_EQ(out_len, 7);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 7), "carried");
    hvxSSL_FreeBuffer(&out);
    hvxSSL_Destroy(server);
}

TEST(SslConnBuffered, FailedStepIsMappedAndLeavesTheObjectToTheCaller)
{
    ParamsPtr server_params = conn_params("strong", HVXSSL_CIPHERS_CERT);
    use_certificate(server_params->ctx.get(), "rsa1024", "/CN=tls buffered server");
    _hvxSSL *server = nullptr;
    ASSERT_EQ(hvxSSL_Buffered_InitAccept(server_params.get(), &server, nullptr), 0);
    // An HTTP request rather than a TLS record; the length below leaves out the terminator.
    const char junk[] = "GET / HTTP/1.0\r\n\r\n";
    unsigned char *out = nullptr;
    int out_len = 0;
    // The step's failure maps to HVXSSL_SSL_LIB, and the object keeps a readable error string and
    // a nonzero library code for it.
    EXPECT_EQ(hvxSSL_Buffered_Negotiate(server, junk, int(sizeof junk - 1), &out, &out_len), HVXSSL_SSL_LIB);
    EXPECT_STRNE(hvxSSL_GetErrorString(server, HVXSSL_SSL_LIB), "");
    EXPECT_NE(hvxSSL_GetSSLerr(server), 0u);
    // The failed step did not destroy the object, so the caller must.
    hvxSSL_Destroy(server);
}

TEST(SslConnBuffered, BlockingClientIsConnectedWhenCreated)
{
    TempDir dir;
    ToolCert cert(dir, "rsa1024", "/CN=tls blocking server");
    uint16_t port = free_loopback_port();
    // The tool serves TLS 1.2 only and AES128-SHA only; security level 0 lets it offer that suite.
    ToolPeer server(dir, "s_server -accept 127.0.0.1:" + std::to_string(port) + " -cert " + cert.cert +
                             " -key " + cert.key + " -no_tls1_3 -cipher 'AES128-SHA:@SECLEVEL=0'");
    int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    // Setting flags to 0 clears O_NONBLOCK, so the connection's reads and writes block on the
    // socket.
    fcntl(fd, F_SETFL, 0);
    ParamsPtr params = conn_params("strong", HVXSSL_CIPHERS_CERT);
    _hvxSSL *conn = nullptr;
    // No event environment is given, so the handshake runs inside the call on the blocking socket.
    ASSERT_EQ(hvxSSL_Connect(params.get(), nullptr, nullptr, fd, 0, nullptr, nullptr, &conn), 0);
    EXPECT_EQ(hvxSSL_GetStat(conn), hvxSSL_St_Connected);
    EXPECT_STREQ(SSL_get_cipher_name(conn->ssl.get()), "AES128-SHA");
    EXPECT_EQ(hvxSSL_IsPeerAuthenticated(conn), 1);
    EXPECT_GT(hvxSSL_GetPeerCertificate(conn, nullptr), 0);
    // The TLS master secret is always 48 bytes.
    EXPECT_EQ(hvxSSL_GetMasterSecretLen(conn), 48);
    // An RSA key exchange carries no DH value, so the length is 0.
    EXPECT_EQ(hvxSSL_GetPeerDH(conn, nullptr), 0) << "RSA key exchange";
    EXPECT_EQ(hvxSSL_Write(conn, "blocking\n", 9), 9);
    EXPECT_TRUE(server.wait_for("blocking"));
    server.send("reply\n");
    // Zeroed and larger than the reply, so the six bytes read stay terminated for the string
    // check.
    char buf[16] = {};
    EXPECT_EQ(hvxSSL_Read(conn, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "reply\n");
    // Not owning its socket, the object goes at once and leaves it open.
    EXPECT_EQ(hvxSSL_Close(conn), 0);
    // F_GETFD succeeds only on an open descriptor: the socket outlived the object.
    EXPECT_GE(fcntl(fd, F_GETFD), 0);
    close(fd);
}

TEST(SslConnBuffered, NullArgumentsAreRefused)
{
    EXPECT_EQ(hvxSSL_Write(nullptr, "x", 1), HVXSSL_NO_SSL);
    EXPECT_EQ(hvxSSL_Read(nullptr, nullptr, 1), HVXSSL_NO_SSL);
    EXPECT_EQ(hvxSSL_GetStat(nullptr), -1);
    EXPECT_EQ(hvxSSL_GetPeerDH(nullptr, nullptr), HVXSSL_NO_SSL);
    EXPECT_EQ(hvxSSL_GetMasterSecret(nullptr, nullptr), HVXSSL_NO_SSL);
    int fd = 0;
    EXPECT_EQ(hvxSSL_GetSockid(nullptr, &fd), HVXSSL_NO_INPUT);
    EXPECT_EQ(hvxSSL_fwasync_init_connection(nullptr, nullptr, nullptr, 1, 0, nullptr), HVXSSL_NO_FWCONN);
    EXPECT_EQ(hvxSSL_fwasync_stop(nullptr), -1);
    // The error text comes from the code alone, with no connection to hold it.
    EXPECT_STREQ(hvxSSL_GetErrorString(nullptr, HVXSSL_TIMEOUT), "hvxssl timeout");
    // out starts non-null so the check below shows that a failed create sets it to null.
    _hvxSSL *out = reinterpret_cast<_hvxSSL *>(1);
    EXPECT_EQ(hvxSSL_Create(nullptr, nullptr, nullptr, -1, 0, 1, nullptr, nullptr, &out, nullptr),
              HVXSSL_NO_PARAMS);
    EXPECT_EQ(out, nullptr);
}

} // namespace
