// What a connection does with a call in each of its states: a state that
// does not take the call refuses it and names itself in the log, and every
// move between states is logged by name.
#include <gtest/gtest.h>

#include <string>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/conn/internal/ssl_conn_states.h"
#include "auth/ssl/conn/ssl_conn_test_support.h"
#include "auth/ssl/ctx/hvxssl.h"
#include "support/captured_lines.h"

namespace {

ParamsPtr server_params()
{
    ParamsPtr params = conn_params("strong", HVXSSL_CIPHERS_CERT);
    use_certificate(params->ctx.get(), "rsa1024", "/CN=tls states server");
    return params;
}

TEST(SslConnStates, ACallTheStateDoesNotTakeIsRefusedByTheStatesName)
{
    enum class Call { negotiate, shutdown };
    struct Case {
        hvxSSL_state state;
        Call call;
        int rc;
        const char *line;
        bool destroyed; // the call ended the connection
    } cases[] = {
        {hvxSSL_St_Connected, Call::negotiate, HVXSSL_SSL_LIB,
         "hvxSSL_NegotiateStep: wrong state for fd=-2 - connected", false},
        {hvxSSL_St_Closing, Call::negotiate, HVXSSL_SSL_LIB,
         "hvxSSL_NegotiateStep: wrong state for fd=-2 - closing", false},
        {hvxSSL_St_Stopped, Call::negotiate, HVXSSL_SSL_LIB,
         "hvxSSL_NegotiateStep: wrong state for fd=-2 - stopped", false},
        // A connection that never negotiated, or that stopped TLS, has
        // nothing to close and goes at once.
        {hvxSSL_St_Created, Call::shutdown, 0,
         "hvxSSL_StartShutdown: fd=-2 nothing to close in state created", true},
        {hvxSSL_St_Stopped, Call::shutdown, 0,
         "hvxSSL_StartShutdown: fd=-2 nothing to close in state stopped", true},
        // A shutdown under way is not started again.
        {hvxSSL_St_Closing, Call::shutdown, 0, "hvxSSL_StartShutdown: fd=-2 already closing", false},
        {hvxSSL_St_PeerClosed, Call::shutdown, 0, "hvxSSL_ShutdownHandler: state is peer closed", true},
    };
    ParamsPtr params = server_params();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        _hvxSSL *conn = nullptr;
        ASSERT_EQ(hvxSSL_Buffered_InitAccept(params.get(), &conn, nullptr), 0);
        hvxssl__set_state(conn, c.state);
        CapturedLines lines;
        if (c.call == Call::negotiate) {
            unsigned char *out = nullptr;
            int out_len = 0;
            EXPECT_EQ(hvxSSL_Buffered_Negotiate(conn, nullptr, 0, &out, &out_len), c.rc);
            hvxSSL_FreeBuffer(&out);
        } else {
            EXPECT_EQ(hvxSSL_StartShutdown(conn), c.rc);
        }
        EXPECT_TRUE(lines.has(c.line));
        if (!c.destroyed)
            hvxSSL_Destroy(conn);
    }
}

TEST(SslConnStates, EveryMoveIsLoggedByTheNamesOfBothStates)
{
    ParamsPtr params = server_params();
    CapturedLines lines;
    _hvxSSL *conn = nullptr;
    ASSERT_EQ(hvxSSL_Buffered_InitAccept(params.get(), &conn, nullptr), 0);
    hvxssl__set_state(conn, hvxSSL_St_WaitForStop);
    hvxssl__set_state(conn, hvxSSL_St_WaitForStop);
    hvxSSL_Destroy(conn);
    EXPECT_TRUE(lines.has("hvxssl__set_state: fd=-2 created -> server negotiating"));
    EXPECT_EQ(lines.count("hvxssl__set_state: fd=-2 server negotiating -> waiting for the peer's stop"), 1)
        << "staying in a state is no move";
    EXPECT_EQ(lines.count("hvxssl__set_state"), 2);
}

class SslConnStatesBound : public TlsPairTest {};

// Stopping TLS is for a connection whose TLS is up, and a bound connection
// says which state it was in instead.
TEST_F(SslConnStatesBound, StoppingTlsIsRefusedByTheStatesNameUntilTlsIsUp)
{
    use_certificate(server_params->ctx.get(), "rsa1024", "/CN=tls states server");
    ASSERT_TRUE(bind_both());
    {
        CapturedLines lines;
        EXPECT_EQ(hvxSSL_fwasync_stop(client.conn), -1);
        EXPECT_TRUE(lines.has("hvxSSL_fwasync_stop: wrong state client negotiating"));
    }
    ASSERT_TRUE(both_negotiated());
    ASSERT_TRUE(client.connected) << client.ssl_error;
    CapturedLines lines;
    EXPECT_EQ(hvxSSL_fwasync_stop(client.conn), 0);
    EXPECT_TRUE(lines.has("hvxssl__set_state: fd=" + std::to_string(client.conn->fd) +
                          " connected -> waiting for the peer's stop"));
    EXPECT_EQ(hvxSSL_fwasync_stop(client.conn), -1);
    EXPECT_TRUE(lines.has("hvxSSL_fwasync_stop: wrong state waiting for the peer's stop"));
}

} // namespace
