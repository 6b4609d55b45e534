// Each sslca side runs from one table of its states: a state the side
// lacks is unknown, with its number in the error; a state that reads takes
// a call without data as news that the own bytes went out; and the call
// after the TLS negotiation must come with no bytes, else the run fails
// with the side's own text and the step it failed in.
#include <string>

#include "auth/frame/auth_exit.h"
#include "auth/sslca/internal/sslca_run.h"
#include "auth/sslca/sslca_handlers.h"
#include "runtime/conn/fwasync_fixture.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/methods/sicauth_errors.h"
#include "support/captured_lines.h"

namespace {

class SslcaStatesTest : public FwasyncTest {};

TEST_F(SslcaStatesTest, EachSideRunsItsOwnStates)
{
    int sv[2];
    FwConn *conn = open_conn(sv);
    ASSERT_NE(conn, nullptr);
    conn->sic_version = AUTH_NAMES_PEER_VERSION;
    SslcaRun run;
    const std::string bytes("abc");
    struct Case {
        const char *what;
        FwConnHandler handler;
        int state;
        const std::string *input; // null: no data
        int rc;
        std::string message; // the error's text, or empty for none
        const char *step;    // the recorded step failure, or null
    } cases[] = {
        {"client state 4", auth_sslca_clnt_handler, 4, nullptr, -1,
         "SIC Error: auth_sslca_clnt_handler: unknown state 4", nullptr},
        {"server state 10", auth_sslca_srv_handler, 10, &bytes, -1,
         "SIC Error: auth_sslca_srv_handler: unknown state 10", nullptr},
        {"client bytes after TLS", auth_sslca_clnt_handler, 5, &bytes, 0,
         "SIC Error: sslca: didn't return form ssl", "auth_sslca_clnt_handler at TLS up: the step failed"},
        {"server bytes after TLS", auth_sslca_srv_handler, 4, &bytes, 0,
         "SIC Error: sslca: didn't return from ssl", "auth_sslca_srv_handler at TLS up: the step failed"},
        {"client waiting for TLS", auth_sslca_clnt_handler, 5, nullptr, 1, "", nullptr},
        {"client answer length", auth_sslca_clnt_handler, 7, nullptr, 1, "", nullptr},
        {"server CRL request", auth_sslca_srv_handler, 6, nullptr, 1, "", nullptr},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        CapturedLines lines;
        ASSERT_EQ(sic__conn_status_attach(conn, nullptr), 0);
        conn->opaque = &run;
        conn->value = tc.state;
        std::string input = tc.input ? *tc.input : std::string();
        EXPECT_EQ(tc.handler(conn, tc.input ? input.data() : nullptr, int(input.size())), tc.rc);
        EXPECT_EQ(sic_errno(conn), tc.message.empty() ? 0 : SICAUTH_ERR_INTERNAL);
        EXPECT_EQ(std::string(sic_errmsg(conn) ? sic_errmsg(conn) : ""), tc.message);
        if (tc.step)
            EXPECT_STREQ(sic_errstep(conn), tc.step);
        else
            EXPECT_EQ(sic_errstep(conn), nullptr);
        EXPECT_EQ(lines.has("didn't find match state"), tc.rc < 0);
        sic__conn_status_release(conn);
    }
    conn->opaque = nullptr;
    fwasync_end_conn(conn);
}

} // namespace
