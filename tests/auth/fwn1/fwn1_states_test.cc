// Each fwn1 side runs from one table: its own states, then the challenge
// and answer states both sides share. A state only the other side has is
// unknown here, with its number in the error and the line, and a state
// that reads takes a call without data as news that the own bytes went
// out, whichever part of the table it is in.
#include <string>

#include "auth/fwn1/fwn1.h"
#include "runtime/conn/fwasync_fixture.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/methods/sicauth_errors.h"
#include "sic/sic_lines_test_support.h"

namespace {

class Fwn1StatesTest : public FwasyncTest {};

TEST_F(Fwn1StatesTest, EachSideFindsItsOwnAndTheSharedStatesOnly)
{
    int sv[2];
    FwConn *conn = open_conn(sv);
    ASSERT_NE(conn, nullptr);
    const std::string fd = std::to_string(sv[0]);
    struct Case {
        const char *what;
        FwConnHandler handler;
        int state;
        int rc;
        std::string message; // the error's text, or empty for none
    } cases[] = {
        // The server's "check key" and the client's "init" are the
        // other side's.
        {"client state 2", auth_fwn1_clnt_handler, 2, 0, "SIC Error: auth_fwn1:" + fd + ": unknown state 2"},
        {"server state 7", auth_fwn1_srv_handler, 7, 0, "SIC Error: auth_fwn1: " + fd + ": unknown state 7"},
        {"client state 17", auth_fwn1_clnt_handler, 17, 0,
         "SIC Error: auth_fwn1:" + fd + ": unknown state 17"},
        {"client init length", auth_fwn1_clnt_handler, 6, 1, ""},
        {"server init length", auth_fwn1_srv_handler, 5, 1, ""},
        {"client challenge", auth_fwn1_clnt_handler, 13, 1, ""},
        {"server answer length", auth_fwn1_srv_handler, 15, 1, ""},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        Lines lines;
        ASSERT_EQ(sic__conn_status_attach(conn, nullptr), 0);
        conn->value = tc.state;
        EXPECT_EQ(tc.handler(conn, nullptr, 0), tc.rc);
        EXPECT_EQ(sic_errno(conn), tc.message.empty() ? 0 : SICAUTH_ERR_INTERNAL);
        EXPECT_EQ(std::string(sic_errmsg(conn) ? sic_errmsg(conn) : ""), tc.message);
        const std::string line =
            "fwd_authenticate_fwn1: " + fd + ": unknown state " + std::to_string(tc.state);
        EXPECT_EQ(lines.has(line), !tc.message.empty()) << line;
        EXPECT_EQ(conn->value, tc.state);
        sic__conn_status_release(conn);
    }
    fwasync_end_conn(conn);
}

} // namespace
