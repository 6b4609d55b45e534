// The client's and the server's main handlers run from tables of their
// states: a state neither table has ends the handshake with its number in
// the error and the line, and a refused input is named after the state's
// name in the table, with the error the state gives. Input a peer cannot
// cause (none where the state waits) is fed here directly.
#include <string>

#include "runtime/conn/fwasync_fixture.h"
#include "sic/client/internal/sic_client_internal.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/sic_errors.h"
#include "sic/server/internal/sic_server_internal.h"
#include "sic/sic_lines_test_support.h"

namespace {

class MainStatesTest : public FwasyncTest {};

TEST_F(MainStatesTest, UnknownStatesAndRefusalsAreNamedFromTheTable)
{
    int sv[2];
    FwConn *conn = open_conn(sv);
    ASSERT_NE(conn, nullptr);
    const std::string fd = std::to_string(sv[0]);
    SicClientConn client{};
    SicServer server{};
    SicServerConn server_conn{};
    server_conn.server = &server;
    const std::string word("\0\0\0\5", 4);
    const std::string short_word("\0\0\5", 3);
    const std::string no_nul("ab");
    struct Case {
        const char *what;
        FwConnHandler handler;
        void *record;
        int state;
        const std::string *input; // null: no input
        int rc;
        int error;
        std::string message; // a part of the error's text
        std::string line;    // a part of a debug line
        const char *step;    // the recorded step failure, or null
    } cases[] = {
        // The client has no state 4 and no state 10.
        {"client state 4", sic_client_handler, &client, 4, nullptr, -1, SIC_ERR_CLIENT_STATE,
         "in function sic_client_handler: unknown protocol state 4",
         "sic_client_handler: " + fd + ": unknown state 4", nullptr},
        {"client state 10", sic_client_handler, &client, 10, &word, -1, SIC_ERR_CLIENT_STATE,
         "unknown protocol state 10", "sic_client_handler: " + fd + ": unknown state 10", nullptr},
        {"no version", sic_client_handler, &client, SICC_VERSION, nullptr, -1, SIC_ERR_CLIENT_NO_INPUT, "",
         "sic_client_handler: " + fd + ": bad input of version state", nullptr},
        {"a short version", sic_client_handler, &client, SICC_VERSION, &short_word, -1,
         SIC_ERR_CLIENT_BAD_INPUT, "", "bad input of version state", nullptr},
        {"a server name without its NUL", sic_client_handler, &client, SICC_NAME, &no_nul, -1,
         SIC_ERR_ILLEGAL_SIC_NAME, "illegal sic name from server", "bad input of server name state", nullptr},
        {"input while sending the service", sic_client_handler, &client, SICC_SEND_SERVICE, &word, -1,
         SIC_ERR_CLIENT_BAD_INPUT, "", "bad input of send service state", nullptr},
        {"server state 18", sic_server_handler, &server_conn, 18, nullptr, 0, SIC_ERR_SERVER_STATE,
         "in function sic_new_conn: unknown protocol state 18",
         "sic_server_handler: " + fd + ": unknown state 18", nullptr},
        {"no version at the server", sic_server_handler, &server_conn, SICS_VERSION, nullptr, -1,
         SIC_ERR_SERVER_NO_INPUT_FOR, "", "sic_server_handler: " + fd + ": bad input of the version state",
         "sic_server_handler at version: no input for the version"},
        {"no client name length", sic_server_handler, &server_conn, SICS_CLIENT_NAME_LEN, nullptr, -1,
         SIC_ERR_SERVER_NO_INPUT, "", "bad input of the client name length state",
         "sic_server_handler at client name length: no input for the client name length"},
        {"a client name without its NUL", sic_server_handler, &server_conn, SICS_CLIENT_NAME, &no_nul, -1,
         SIC_ERR_ILLEGAL_SIC_NAME, "illegal client sic name", "bad input of the client name state",
         "sic_server_handler at client name: the client name was refused"},
        {"a wanted name without its NUL", sic_server_handler, &server_conn, SICS_WANTED_NAME, &no_nul, -1,
         SIC_ERR_ILLEGAL_SIC_NAME, "illegal server sic name", "bad input of the wanted name state",
         "sic_server_handler at wanted name: the wanted name was refused"},
        {"input after the version", sic_server_handler, &server_conn, SICS_AFTER_VERSION, &word, -1,
         SIC_ERR_SERVER_BAD_INPUT, "", "bad input of the after version state",
         "sic_server_handler at after version: the after version was refused"},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        Lines lines;
        ASSERT_EQ(sic__conn_status_attach(conn, nullptr), 0);
        conn->opaque = tc.record;
        conn->value = tc.state;
        std::string input = tc.input ? *tc.input : std::string();
        EXPECT_EQ(tc.handler(conn, tc.input ? input.data() : nullptr, int(input.size())), tc.rc);
        EXPECT_EQ(sic_errno(conn), tc.error);
        const std::string message = sic_errmsg(conn) ? sic_errmsg(conn) : "";
        EXPECT_NE(message.find(tc.message), std::string::npos) << message;
        EXPECT_TRUE(lines.has(tc.line)) << tc.line;
        if (tc.step)
            EXPECT_STREQ(sic_errstep(conn), tc.step);
        else
            EXPECT_EQ(sic_errstep(conn), nullptr);
        sic__conn_status_release(conn);
    }
    conn->opaque = nullptr;
    fwasync_end_conn(conn);
}

} // namespace
