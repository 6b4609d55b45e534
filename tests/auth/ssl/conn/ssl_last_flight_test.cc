// How the client's records leave at the end of a handshake. The peer is a
// TLS server of the library used bare, stepped by hand in a thread on a
// record-preserving socket pair: each write of the client arrives as one
// record, so the records it reads show how the client wrote. The client
// reads ahead, so that a whole record of the peer is one read of it.
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/conn/ssl_conn_test_support.h"
#include "auth/ssl/session/hvxssl_session.h"

namespace {

// What the peer had after each record of the client: the record's size,
// whether its handshake had ended, and the application bytes it had read.
struct Arrival {
    size_t size;
    bool finished;
    std::string data;
};

struct CtxFree {
    void operator()(SSL_CTX *c) const { SSL_CTX_free(c); }
};

// Serves one connection on fd: reads the client's records until its
// handshake ended and, when wanted, the client's application bytes came;
// sends what the server writes after each record as one record.
std::vector<Arrival> serve(SSL_CTX *ctx, int fd, size_t wanted)
{
    std::vector<Arrival> arrivals;
    SslPtr ssl(SSL_new(ctx));
    BIO *in = BIO_new(BIO_s_mem()), *out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl.get(), in, out);
    SSL_set_accept_state(ssl.get());
    std::string data;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            break;
        char record[65536];
        ssize_t n = recv(fd, record, sizeof record, 0);
        if (n <= 0)
            break;
        BIO_write(in, record, int(n));
        if (!SSL_is_init_finished(ssl.get()))
            SSL_do_handshake(ssl.get());
        char plain[4096];
        int k;
        while (SSL_is_init_finished(ssl.get()) && (k = SSL_read(ssl.get(), plain, sizeof plain)) > 0)
            data.append(plain, size_t(k));
        arrivals.push_back({size_t(n), SSL_is_init_finished(ssl.get()) == 1, data});
        char *bytes;
        long len = BIO_get_mem_data(out, &bytes);
        if (len > 0)
            send(fd, bytes, size_t(len), MSG_NOSIGNAL);
        (void)BIO_reset(out);
        if (SSL_is_init_finished(ssl.get()) && data.size() >= wanted)
            break;
    }
    // Taken as ended in order, so that the session stays in the cache.
    SSL_set_shutdown(ssl.get(), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    return arrivals;
}

class LastFlight : public ToolPeerTest {
protected:
    std::unique_ptr<SSL_CTX, CtxFree> server_ctx{SSL_CTX_new(TLS_server_method())};
    ParamsPtr params = conn_params("strong", HVXSSL_CIPHERS_CERT);

    void SetUp() override
    {
        ToolPeerTest::SetUp();
        SSL_CTX *ctx = server_ctx.get();
        ASSERT_NE(ctx, nullptr);
        use_certificate(ctx, "rsa2048", "/CN=flight peer");
        SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
        SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
        ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "AES128-SHA:@SECLEVEL=0"), 1);
        SSL_CTX_set_session_id_context(ctx, reinterpret_cast<const unsigned char *>("flight"), 6);
    }

    // One connection of our client with session to the peer; the client
    // sends "ping" on its first call after the handshake when it talks.
    std::vector<Arrival> connect(hvxSSLsession *session, bool talks, bool *resumed)
    {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
        fcntl(sv[0], F_SETFL, O_NONBLOCK);
        std::vector<Arrival> arrivals;
        std::thread peer([&] { arrivals = serve(server_ctx.get(), sv[1], talks ? 4 : 0); });
        Bound b;
        b.on_input = [talks](Bound &bb, FwConn *conn, void *, int) {
            if (talks && bb.connected && conn->out_len == 0)
                fwasync_conn_send(conn, "ping", 4);
            return 1;
        };
        FwConn *conn = bind_conn(env, sv[0], b);
        EXPECT_EQ(hvxSSL_fwasync_connect(conn, params.get(), session), 0);
        SSL_set_read_ahead(hvxSSL_fwasyncGetSSL(conn)->ssl.get(), 1);
        EXPECT_TRUE(negotiated(b));
        EXPECT_TRUE(b.connected) << b.ssl_error;
        *resumed = b.conn && hvxSSL_session_hit(hvxSSL_fwasyncGetSSL(b.conn)) == 1;
        // The peer ends once it has what it waits for; the loop runs on
        // meanwhile, so that whatever the client still holds can leave.
        std::atomic<bool> served{false};
        std::thread waiter([&] {
            peer.join();
            served = true;
        });
        run_until([&] { return served.load(); });
        waiter.join();
        finish(b);
        close(sv[1]);
        return arrivals;
    }
};

// A full handshake ends with the server's flight, so the client's last
// flight and its first data are two writes either way. A resumed one ends
// with the client's flight: it leaves with the first data in one write, or
// alone by the end of the loop turn when the client has nothing to send.
TEST_F(LastFlight, TheFlightThatEndsAResumedHandshakeLeavesWithTheFirstData)
{
    hvxSSLsession *first = hvxSSLsession_Save(hvxSSLsession_New());
    bool resumed = true;
    std::vector<Arrival> full = connect(first, true, &resumed);
    EXPECT_FALSE(resumed);
    ASSERT_EQ(full.size(), 3u);
    EXPECT_FALSE(full[0].finished);
    EXPECT_TRUE(full[1].finished);
    EXPECT_EQ(full[1].data, "");
    EXPECT_EQ(full[2].data, "ping");

    std::vector<unsigned char> buf(size_t(hvxSSLsession_ToBuf(first, nullptr)));
    ASSERT_EQ(hvxSSLsession_ToBuf(first, buf.data()), int(buf.size()));
    hvxSSLsession_Free(first);
    for (bool talks : {true, false}) {
        SCOPED_TRACE(talks ? "the client sends" : "the client is silent");
        RecordPtr stored(hvxSSLsession_FromBuf(buf.data(), int(buf.size()), nullptr));
        ASSERT_NE(stored, nullptr);
        std::vector<Arrival> again = connect(stored.get(), talks, &resumed);
        EXPECT_TRUE(resumed);
        // The hello, then one record: change of cipher, Finished and data.
        ASSERT_EQ(again.size(), 2u);
        EXPECT_FALSE(again[0].finished);
        EXPECT_TRUE(again[1].finished);
        EXPECT_EQ(again[1].data, talks ? "ping" : "");
    }
}

} // namespace
