// The method negotiation of both sides and the old single-method choice
// run from tables of their states: each state refuses a missing input and
// one not of its kind with its own error, and a state no table has ends
// the handshake. Input a peer cannot cause (none where the state waits,
// some where it reads none) is fed here directly.
#include <string>

#include "runtime/conn/fwasync_fixture.h"
#include "sic/client/internal/sic_client_internal.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/sic_errors.h"
#include "sic/server/internal/sic_server_internal.h"

namespace {

// Adds nothing to FwasyncTest; the test uses its open_conn to get one live connection that every
// case below reuses.
class SubStatesTest : public FwasyncTest {};

TEST_F(SubStatesTest, EachStateRefusesWithItsOwnError)
{
    int sv[2];
    FwConn *conn = open_conn(sv);
    ASSERT_NE(conn, nullptr);
    // Zero-filled records: a handler reaches them only through conn->opaque, so each case picks
    // the client's, the server's, or null to draw the no-opaque error.
    SicClientConn client{};
    SicServerConn server{};
    // A four-byte word reads as 5. The three- and five-byte copies are one byte short and one byte
    // over, and "ab" lacks the closing NUL a text input needs.
    const std::string word("\0\0\0\5", 4);
    const std::string short_word("\0\0\5", 3);
    const std::string long_word("\0\0\0\0\5", 5);
    const std::string no_nul("ab");
    struct Case {
        const char *what;
        FwConnHandler handler;
        void *record;
        int state;
        // A null input is passed as a null pointer, which is not the same as an empty string, so
        // states that wait for input see none at all.
        const std::string *input; // null: no input
        int error;
    } cases[] = {
        {"negotiation start with input", sic_client_negotiate_auth_method, &client, 0, &word,
         SIC_ERR_CLIENT_BAD_INPUT},
        {"no method count", sic_client_negotiate_auth_method, &client, 2, nullptr, SIC_ERR_CLIENT_NO_INPUT},
        {"short method count", sic_client_negotiate_auth_method, &client, 2, &short_word,
         SIC_ERR_CLIENT_BAD_INPUT},
        {"no method name length", sic_client_negotiate_auth_method, &client, 3, nullptr,
         SIC_ERR_CLIENT_NO_INPUT},
        {"long method name length", sic_client_negotiate_auth_method, &client, 3, &long_word,
         SIC_ERR_CLIENT_NEGOTIATION},
        {"no method name", sic_client_negotiate_auth_method, &client, 4, nullptr, SIC_ERR_CLIENT_NEGOTIATION},
        {"negotiation state 1", sic_client_negotiate_auth_method, &client, 1, nullptr, SIC_ERR_CLIENT_STATE},
        {"negotiation without its record", sic_client_negotiate_auth_method, nullptr, 2, &word,
         SIC_ERR_CLIENT_NO_OPAQUE},
        {"no old method name length", sic_client_bc_choose_auth, &client, 2, nullptr,
         SIC_ERR_CLIENT_BAD_INPUT},
        {"short old method name length", sic_client_bc_choose_auth, &client, 2, &short_word,
         SIC_ERR_NEGOTIATION},
        {"no old method name", sic_client_bc_choose_auth, &client, 3, nullptr, SIC_ERR_CLIENT_BAD_INPUT},
        {"old method name without NUL", sic_client_bc_choose_auth, &client, 3, &no_nul,
         SIC_ERR_CLIENT_NEGOTIATION},
        {"old choice state 0", sic_client_bc_choose_auth, &client, 0, nullptr, SIC_ERR_CLIENT_STATE},
        {"server asking with input", fwd_negotiate_auth_method, &server, 3, &word, SIC_ERR_SERVER_BAD_INPUT},
        {"no choice length", fwd_negotiate_auth_method, &server, 4, nullptr, SIC_ERR_SERVER_NO_INPUT},
        {"short choice length", fwd_negotiate_auth_method, &server, 4, &short_word, SIC_ERR_NEGOTIATION},
        {"no choice", fwd_negotiate_auth_method, &server, 5, nullptr, SIC_ERR_SERVER_NO_INPUT},
        {"choice without NUL", fwd_negotiate_auth_method, &server, 5, &no_nul, SIC_ERR_NEGOTIATION},
        {"server negotiation state 6", fwd_negotiate_auth_method, &server, 6, nullptr, SIC_ERR_SERVER_STATE},
        {"server negotiation without its record", fwd_negotiate_auth_method, nullptr, 4, &word,
         SIC_ERR_SERVER_NO_OPAQUE},
    };
    // Each case must fail with -1 and record its own error; the state numbers are the handler's
    // own, so state 1 of the client negotiation and state 6 of the server's are outside their
    // tables.
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        // A fresh status for every case, released at its end, so one case's recorded error never
        // shows up in the next case's sic_errno.
        ASSERT_EQ(sic__conn_status_attach(conn, nullptr), 0);
        conn->opaque = tc.record;
        // Setting opaque and value directly drops the handler into the state under test without
        // running the steps before it.
        conn->value = tc.state;
        // The copy keeps the bytes alive for the call; with no input, a null pointer goes with
        // length 0.
        std::string input = tc.input ? *tc.input : std::string();
        EXPECT_EQ(tc.handler(conn, tc.input ? input.data() : nullptr, int(input.size())), -1);
        // The message is printed only on a mismatch, and a null message is replaced by an empty
        // string.
        EXPECT_EQ(sic_errno(conn), tc.error) << (sic_errmsg(conn) ? sic_errmsg(conn) : "");
        sic__conn_status_release(conn);
    }
    // The last case left its record or null in opaque; clearing it means the connection is ended
    // with no record attached.
    conn->opaque = nullptr;
    fwasync_end_conn(conn);
}

} // namespace
