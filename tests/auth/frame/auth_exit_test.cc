// The frame around a method's own steps: the start with newer peers, the
// close callback of TLS failures, and the clear variant's wrapper.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "auth/frame/auth_clear.h"
#include "auth/frame/frame_test_support.h"
#include "sic/methods/sic_methods.h"
#include "sic/names/sic_exchange_names.h"
#include "sic/sic_lines_test_support.h"

namespace {

TEST_F(FrameTest, NewerPeersExchangeAddressesBeforeTheFirstStep)
{
    // The address each end sends, instead of the host's interfaces.
    sic_set_my_name(htonl(0x7F000001));
    struct Case {
        uint32_t version;
        int peer_addrs; // what the exchange stored in the peer record
    } cases[] = {
        {0x4FFFFFFF, 0},
        {0x50000000, 1},
        {0xFFFFFFFF, 1},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.version);
        Toy sent, read;
        sent.names_first = read.names_first = true;
        sent.payload = "after the names";
        MethodRun client{toy_sender, &sent}, server{toy_reader, &read};
        client.peer_version = server.peer_version = tc.version;
        run_pair(&client, &server);
        EXPECT_TRUE(client.returned);
        EXPECT_TRUE(server.returned);
        EXPECT_EQ(client.error, 0);
        EXPECT_EQ(server.error, 0);
        EXPECT_EQ(read.payload, sent.payload);
        EXPECT_EQ(client.peer_addrs, tc.peer_addrs);
        EXPECT_EQ(server.peer_addrs, tc.peer_addrs);
    }
}

TEST_F(FrameTest, OlderPeersAreRefusedWhereTheyMustBeNewer)
{
    struct Case {
        uint32_t version;
        bool accepted;
    } cases[] = {{0, false}, {0x4FFFFFFF, false}, {0x50000000, true}, {0xFFFFFFFF, true}};
    for (const Case &tc : cases) {
        int sv[2];
        make_pair(sv);
        FwConn *conn = fwasync_new_conn_e(env, sv[0]);
        sic__conn_status_attach(conn, "lea");
        conn->sic_version = tc.version;
        EXPECT_EQ(auth_require_names_peer(conn), tc.accepted) << tc.version;
        EXPECT_EQ(sic_errno(conn), tc.accepted ? 0 : SICAUTH_ERR_PEER_VERSION);
        EXPECT_EQ(conn->out_len, 0u);
        sic__conn_status_release(conn);
        fwasync_end_conn(conn);
    }
}

// The channel's handler beneath a method: notes the state it was returned
// to and gives 7.
int channel_state = -1;
int note_channel(FwConn *conn, void *, int)
{
    channel_state = conn->value;
    return 7;
}

TEST_F(FrameTest, TheReturnToTheChannelGoesOnThereOrRecordsError300)
{
    struct Case {
        const char *what;
        bool push;             // a method level was pushed
        FwConnHandler beneath; // the handler the level returns to
        const char *text;      // the method's own failure text
        int fail_rc;
        int rc, error, back_in;
        const char *message;
    } cases[] = {
        {"returned", true, note_channel, nullptr, -1, 7, 0, 5, ""},
        {"no level", false, note_channel, nullptr, -1, -1, SICAUTH_ERR_INTERNAL, -1,
         "SIC Error for lea: authentication handler internal error"},
        {"no handler beneath", true, nullptr, nullptr, -1, -1, SICAUTH_ERR_INTERNAL, -1,
         "SIC Error for lea: authentication handler internal error"},
        {"the method's own text and result", false, note_channel, "a_method: cannot go back", 0, 0,
         SICAUTH_ERR_INTERNAL, -1, "SIC Error for lea: a_method: cannot go back"},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        channel_state = -1;
        int sv[2];
        make_pair(sv);
        Lines lines;
        FwConn *conn = fwasync_new_conn_e(env, sv[0]);
        sic__conn_status_attach(conn, "lea");
        conn->handler = tc.beneath;
        if (tc.push) {
            ASSERT_EQ(fwasync_handler_call(conn, toy_sender, 5), 1);
        }
        EXPECT_EQ(auth_return_to_channel(conn, "a_method", tc.text, tc.fail_rc), tc.rc);
        EXPECT_EQ(sic_errno(conn), tc.error);
        EXPECT_STREQ(sic_errmsg(conn) ? sic_errmsg(conn) : "", tc.message);
        EXPECT_EQ(channel_state, tc.back_in);
        EXPECT_EQ(lines.has("a_method: " + std::to_string(sv[0]) + ": no handler to return to"),
                  tc.back_in < 0);
        sic__conn_status_release(conn);
        fwasync_end_conn(conn);
    }
}

// A method level whose close callback is the TLS one, ending with what the
// transport left on the connection.
int end_handler_method(FwConn *conn, void *, int)
{
    conn->end_cb = sic_auth_end_handler;
    const int *earlier = static_cast<const int *>(conn->opaque);
    if (*earlier)
        sic_set_errno(conn, *earlier, "%s", sicauth_GetErrorString(*earlier));
    return 0;
}

TEST_F(FrameTest, TheCloseCallbackTurnsTheTransportTextIntoError301)
{
    struct Case {
        const char *text; // the transport's error text
        int earlier;      // a code recorded before
        int error;
        const char *message;
    } cases[] = {
        {"peer did not return a certificate", 0, 301, "SIC Error for lea: peer did not return a certificate"},
        {nullptr, 0, 0, ""},
        {"", 0, 0, ""},
        {"alert handshake failure", SICAUTH_ERR_NO_SSL_PARAMS, SICAUTH_ERR_NO_SSL_PARAMS,
         "SIC Error for lea: ssl parameters is missing"},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.text ? tc.text : "no text");
        int sv[2];
        make_pair(sv);
        int earlier = tc.earlier;
        MethodRun run{end_handler_method, &earlier};
        // The method closes at once; its close callback runs on the next
        // turn, when the transport has left its text.
        FwConn *conn = start(sv[0], &run);
        if (tc.text)
            fwasync_set_ssl_err_msg(conn, tc.text);
        ASSERT_TRUE(run_until([&] { return run.ended; }));
        EXPECT_EQ(run.error, tc.error);
        EXPECT_EQ(run.message, tc.message);
    }
}

// The clear wrapper's two sides around the small methods, with a stand-in
// for stopping TLS that notes its calls.
struct StopNote {
    int calls = 0;
    int result = 0;
    bool after_method = true; // every call came after the full method returned
};
StopNote client_stop, server_stop;

int note_stop(FwConn *conn, StopNote *note, int return_state)
{
    note->calls++;
    note->after_method = note->after_method && conn->value == return_state;
    return note->result;
}

int stop_client(FwConn *conn)
{
    return note_stop(conn, &client_stop, AUTH_CLEAR_CLIENT_RETURN);
}

int stop_server(FwConn *conn)
{
    return note_stop(conn, &server_stop, AUTH_CLEAR_SERVER_RETURN);
}

int clear_client(FwConn *conn, void *, int);
int clear_server(FwConn *conn, void *, int);

AuthClearSide client_side{"clear_client",           clear_client, toy_sender,
                          AUTH_CLEAR_CLIENT_RETURN, false,        stop_client};
AuthClearSide server_side{"clear_server",           clear_server, toy_reader,
                          AUTH_CLEAR_SERVER_RETURN, true,         stop_server};

int clear_client(FwConn *conn, void *, int)
{
    return auth_clear_run(conn, client_side);
}

int clear_server(FwConn *conn, void *, int)
{
    return auth_clear_run(conn, server_side);
}

class ClearTest : public FrameTest {
protected:
    void TearDown() override
    {
        FrameTest::TearDown();
        client_stop = server_stop = StopNote{};
        client_side.full = toy_sender;
        server_side.full = toy_reader;
    }
};

TEST_F(ClearTest, TlsStopsOnceTheFullMethodReturned)
{
    struct Case {
        const char *what;
        FwConnHandler client, server;
        int client_stop, server_stop; // results of stopping TLS
        bool client_back, server_back;
        int client_error, server_error;
    } cases[] = {
        {"messages", toy_sender, toy_reader, 0, 0, true, true, 0, 0},
        {"at once", auth_none_clnt_handler, auth_none_srv_handler, 0, 0, true, true, 0, 0},
        // The client goes on: the server tells it the result.
        {"client cannot stop", toy_sender, toy_reader, -1, 0, true, true, 0, 0},
        {"server cannot stop", toy_sender, toy_reader, 0, -1, true, false, 0, SICAUTH_ERR_SSL},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        client_stop = server_stop = StopNote{};
        client_stop.result = tc.client_stop;
        server_stop.result = tc.server_stop;
        client_side.full = tc.client;
        server_side.full = tc.server;
        Toy sent, read;
        sent.payload = "through the wrapper";
        MethodRun client{clear_client, &sent}, server{clear_server, &read};
        run_pair(&client, &server);
        EXPECT_EQ(client.returned, tc.client_back);
        EXPECT_EQ(server.returned, tc.server_back);
        EXPECT_EQ(client.error, tc.client_error);
        EXPECT_EQ(server.error, tc.server_error);
        EXPECT_EQ(client_stop.calls, 1);
        EXPECT_EQ(server_stop.calls, 1);
        EXPECT_TRUE(client_stop.after_method);
        EXPECT_TRUE(server_stop.after_method);
        // The full reader saw the wrapper's definitions.
        if (tc.server == toy_reader) {
            EXPECT_EQ(read.payload, sent.payload);
        }
    }
}

TEST_F(ClearTest, AFailedMethodNeverStopsTls)
{
    Toy sent, read;
    sent.name = "another_message";
    MethodRun client{clear_client, &sent}, server{clear_server, &read};
    run_pair(&client, &server);
    EXPECT_FALSE(server.returned);
    EXPECT_EQ(server.error, SICAUTH_ERR_VERIFY);
    EXPECT_EQ(server_stop.calls, 0);
}

// Without a stand-in the wrapper ends TLS through the connection's TLS
// transport: on a connection that runs no TLS that fails, which the
// server refuses and the client goes past.
AuthClearSide tls_client_side{"tls_client", nullptr, toy_sender, AUTH_CLEAR_CLIENT_RETURN, false};
AuthClearSide tls_server_side{"tls_server", nullptr, toy_reader, AUTH_CLEAR_SERVER_RETURN, true};

int tls_clear_client(FwConn *conn, void *, int)
{
    return auth_clear_run(conn, tls_client_side);
}

int tls_clear_server(FwConn *conn, void *, int)
{
    return auth_clear_run(conn, tls_server_side);
}

TEST_F(ClearTest, TheWrapperStopsTlsThroughTheTransport)
{
    tls_client_side.self = tls_clear_client;
    tls_server_side.self = tls_clear_server;
    Toy sent, read;
    sent.payload = "no TLS underneath";
    MethodRun client{tls_clear_client, &sent}, server{tls_clear_server, &read};
    run_pair(&client, &server);
    EXPECT_EQ(read.payload, sent.payload);
    EXPECT_TRUE(client.returned);
    EXPECT_FALSE(server.returned);
    EXPECT_EQ(server.error, SICAUTH_ERR_SSL);
}

TEST_F(ClearTest, AnUnknownStateRecordsError300)
{
    int sv[2];
    make_pair(sv);
    Lines lines;
    FwConn *conn = fwasync_new_conn_e(env, sv[0]);
    sic__conn_status_attach(conn, "lea");
    conn->value = 7;
    EXPECT_EQ(clear_server(conn, nullptr, 0), 0);
    EXPECT_EQ(sic_errno(conn), SICAUTH_ERR_INTERNAL);
    EXPECT_STREQ(sic_errmsg(conn), "SIC Error for lea: clear_server: unknown state 7");
    EXPECT_TRUE(lines.has("clear_server: " + std::to_string(sv[0]) + ": unknown state 7"));
    EXPECT_EQ(server_stop.calls, 0);
    sic__conn_status_release(conn);
    fwasync_end_conn(conn);
}

} // namespace
