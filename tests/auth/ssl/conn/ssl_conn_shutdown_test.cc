// Shutting down a connection that drives its own socket: a close
// notification that cannot go out ends with the shutdown time-out, and a
// connection whose peer already ended TLS goes at once without sending.
#include <gtest/gtest.h>

#include <poll.h>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/conn/ssl_conn_test_support.h"
#include "auth/ssl/ctx/hvxssl.h"
#include "support/captured_lines.h"

namespace {

// Records how the negotiation of one end ended.
int record_result(_hvxSSL *, void *opaque, int result)
{
    *static_cast<int *>(opaque) = result;
    return 0;
}

class SslShutdown : public FwasyncTest {
protected:
    int sv[2] = {-1, -1};
    _hvxSSL *client = nullptr, *server = nullptr;
    int client_result = 1, server_result = 1;
    ParamsPtr client_params = conn_params("strong", HVXSSL_CIPHERS_CERT);
    ParamsPtr server_params = conn_params("strong", HVXSSL_CIPHERS_CERT);

    void SetUp() override
    {
        FwasyncTest::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        for (int fd : sv)
            fcntl(fd, F_SETFL, O_NONBLOCK);
        use_certificate(server_params->ctx.get(), "rsa1024", "/CN=shutdown server");
        ASSERT_EQ(hvxSSL_Connect(client_params.get(), nullptr, env, sv[0], 1, record_result, &client_result,
                                 &client),
                  HVXSSL_OK);
        ASSERT_EQ(hvxSSL_Accept(server_params.get(), env, sv[1], 1, record_result, &server_result, &server),
                  HVXSSL_OK);
        ASSERT_TRUE(run_until([&] { return client_result != 1 && server_result != 1; }));
        ASSERT_EQ(client_result, 0);
        ASSERT_EQ(server_result, 0);
        ASSERT_EQ(hvxSSL_GetStat(client), hvxSSL_St_Connected);
        // The client owns its socket from here: its shutdown is driven by
        // the socket's events, and its destruction closes the socket.
        hvxSSL_SetFlag(client, HVXSSL_FLAG_OWN_SOCKET);
        sv[0] = -1;
    }

    void TearDown() override
    {
        if (client)
            hvxSSL_Destroy(client);
        hvxSSL_Destroy(server);
        run_turns(3);
        for (int fd : sv)
            if (fd >= 0)
                close(fd);
        FwasyncTest::TearDown();
    }

    // Whether the client's socket is closed, as the server's end sees it.
    bool client_socket_closed() const
    {
        pollfd p{sv[1], POLLIN, 0};
        return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }
};

TEST_F(SslShutdown, CloseNotificationThatCannotGoOutEndsWithTheTimeOut)
{
    // The server reads nothing, so once the socket is full the close
    // notification waits for writability that never comes.
    int small = 4096;
    setsockopt(client->fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    char fill[4096] = {};
    while (write(client->fd, fill, sizeof fill) > 0) {
    }
    client->timeout = 300;

    CapturedLines lines;
    EXPECT_EQ(hvxSSL_StartShutdown(client), 0);
    EXPECT_EQ(hvxSSL_GetStat(client), hvxSSL_St_Closing);
    run_turns(3);
    EXPECT_FALSE(client_socket_closed()) << "gone before its time-out";
    EXPECT_FALSE(lines.has("hvxSSL_ShutdownTimeout"));
    EXPECT_EQ(hvxSSL_StartShutdown(client), 0);
    EXPECT_TRUE(lines.has("already closing"));

    ASSERT_TRUE(run_until([&] { return client_socket_closed(); }, 10000));
    client = nullptr;
    EXPECT_TRUE(lines.has("hvxSSL_ShutdownTimeout"));
    EXPECT_TRUE(lines.has("hvxSSL_Destroy: closed fd"));
}

TEST_F(SslShutdown, ClosingAfterThePeerEndedTlsGoesAtOnceWithoutSending)
{
    // The server ends TLS but keeps its socket open; the client reads the
    // end.
    ASSERT_EQ(SSL_shutdown(server->ssl.get()), 0);
    char byte;
    ASSERT_TRUE(run_until([&] { return hvxSSL_Read(client, &byte, 1) != HVXSSL_RETRY_NEGOTIATE; }, 10000));
    ASSERT_EQ(hvxSSL_GetStat(client), hvxSSL_St_PeerClosed);

    CapturedLines lines;
    EXPECT_EQ(hvxSSL_Close(client), 0);
    client = nullptr;
    // No loop turn ran: the object went in the call.
    EXPECT_TRUE(client_socket_closed());
    EXPECT_TRUE(lines.has("peer already closed"));
    EXPECT_EQ(recv(sv[1], &byte, 1, 0), 0) << "no close notification in answer";
    run_turns(3);
}

} // namespace
