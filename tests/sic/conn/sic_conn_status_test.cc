#include "sic/conn/sic_conn_status.h"

#include <gtest/gtest.h>

#include <string>

#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/sic_errors.h"
#include "sic/sic_lines_test_support.h"

namespace {

// A connection record with a status for the SIC service "lea".
class ConnStatus : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(sic__conn_status_attach(&conn, "lea"), 0); }
    void TearDown() override { sic__conn_status_release(&conn); }
    FwConn conn{};
};

TEST_F(ConnStatus, FirstErrorWins)
{
    Lines lines;
    EXPECT_EQ(sic_errno(&conn), 0);
    EXPECT_EQ(sic_errmsg(&conn), nullptr);
    EXPECT_STREQ(sic_type(&conn), "lea");
    sic_set_errno(&conn, SIC_ERR_CLIENT_SEND_VERSION, SIC_TXT_CLIENT_SEND_VERSION, 2);
    sic_set_errno(&conn, SIC_ERR_TIMEOUT, SIC_TXT_TIMEOUT);
    EXPECT_EQ(sic_errno(&conn), 105);
    EXPECT_STREQ(sic_errmsg(&conn), "SIC Error for lea: Client could not send version 2 to server");
    EXPECT_EQ(lines.count("SIC Error for lea: "), 1);
}

// The first step failure is kept with the step it happened in, beside the
// error number and its text, which it leaves as they are; a connection
// that ends in a step without a reason of its own says how it ended.
TEST_F(ConnStatus, TheFirstStepFailureIsKeptWithItsStep)
{
    sic_set_errno(&conn, SIC_ERR_AUTHENTICATION, "%s", "Authentication error");
    sic_set_step(&conn, "auth_sslca_clnt_handler", "CA answer");
    sic_set_step_reason(&conn, "the %s does not decode", "CA answer");
    sic_set_step(&conn, "sic_client_handler", "result");
    sic_set_step_reason(&conn, "later");
    conn.close_reason = FWASYNC_CLOSE_PEER;
    sic_note_conn_end(&conn);
    EXPECT_STREQ(sic_errstep(&conn), "auth_sslca_clnt_handler at CA answer: the CA answer does not decode");
    EXPECT_EQ(sic_errno(&conn), 147);
    EXPECT_STREQ(sic_errmsg(&conn), "SIC Error for lea: Authentication error");

    const struct {
        uint8_t close_reason;
        const char *step; // null: nothing recorded
    } ends[] = {
        {FWASYNC_CLOSE_PEER, "sic_client_handler at version: peer closed the connection"},
        // Without a socket a failed read cannot be told from a reset.
        {FWASYNC_CLOSE_READ, "sic_client_handler at version: the connection could not be read"},
        {FWASYNC_CLOSE_NONE, nullptr},
    };
    for (const auto &e : ends) {
        sic__conn_status_release(&conn);
        ASSERT_EQ(sic__conn_status_attach(&conn, "lea"), 0);
        conn.fd = -1;
        conn.close_reason = e.close_reason;
        sic_note_conn_end(&conn);
        EXPECT_EQ(sic_errstep(&conn), nullptr) << "no step was known";
        sic_set_step(&conn, "sic_client_handler", "version");
        sic_note_conn_end(&conn);
        if (e.step) {
            EXPECT_STREQ(sic_errstep(&conn), e.step);
        } else {
            EXPECT_EQ(sic_errstep(&conn), nullptr);
        }
    }
}

TEST_F(ConnStatus, NullFormatRecordsTheNumberAlone)
{
    sic_set_errno(&conn, SIC_ERR_AUTHENTICATION, nullptr);
    sic_set_errno(&conn, SIC_ERR_TIMEOUT, SIC_TXT_TIMEOUT);
    EXPECT_EQ(sic_errno(&conn), 147);
    EXPECT_EQ(sic_errmsg(&conn), nullptr);
}

// The message is cut after control bytes were spelt out, which makes them
// four times as long, and the line written is the message as kept.
TEST_F(ConnStatus, MessageCutTo1023Characters)
{
    for (const std::string &name : {std::string(2000, 'n'), std::string(600, '\x01')}) {
        SCOPED_TRACE(name.substr(0, 1) == "n" ? "plain" : "control bytes");
        sic__conn_status_release(&conn);
        ASSERT_EQ(sic__conn_status_attach(&conn, "lea"), 0);
        Lines lines;
        sic_set_errno(&conn, SIC_ERR_CLIENT_WRONG_DN, SIC_TXT_CLIENT_WRONG_DN, name.c_str());
        std::string message = sic_errmsg(&conn);
        EXPECT_EQ(message.size(), 1023u);
        EXPECT_EQ(message.substr(0, 39), "SIC Error for lea: Peer sent wrong DN: ");
        ASSERT_EQ(lines.count("SIC Error for lea: "), 1);
        for (std::string line : lines.all())
            if (line.find("SIC Error for lea: ") != std::string::npos) {
                line.erase(line.find_last_not_of('\n') + 1);
                EXPECT_TRUE(line.ends_with(message)) << line.size();
            }
    }
}

// Peer-sent names reach the message and the log line: control bytes in
// them are shown escaped, and format directives in them stay text.
TEST_F(ConnStatus, PeerTextStaysText)
{
    Lines lines;
    sic_set_errno(&conn, SIC_ERR_CLIENT_WRONG_DN, SIC_TXT_CLIENT_WRONG_DN,
                  "cn=a\nFAKE: line\x1b[31m%n%s\x7f");
    const char expected[] = "SIC Error for lea: Peer sent wrong DN: cn=a\\x0aFAKE: line\\x1b[31m%n%s\\x7f";
    EXPECT_STREQ(sic_errmsg(&conn), expected);
    EXPECT_TRUE(lines.has(expected));
}

TEST(SicConnStatus, TabsOfTheTextsStay)
{
    FwConn conn{};
    ASSERT_EQ(sic__conn_status_attach(&conn, "%s%n"), 0);
    sic_set_errno(&conn, SIC_ERR_SERVER_NO_METHOD_FOR_PEER, SIC_TXT_SERVER_NO_METHOD_FOR_PEER, "lea", "gw1");
    EXPECT_EQ(std::string(sic_errmsg(&conn)),
              "SIC Error for %s%n: Server could not find authentication method " + std::string(19, '\t') +
                  "for service lea. Peer is: gw1");
    sic__conn_status_release(&conn);
}

TEST(SicConnStatus, WithoutServiceOrStatus)
{
    FwConn conn{};
    sic_set_errno(&conn, SIC_ERR_TIMEOUT, SIC_TXT_TIMEOUT);
    EXPECT_EQ(sic_errno(&conn), 0);
    sic_set_errno(nullptr, SIC_ERR_TIMEOUT, SIC_TXT_TIMEOUT);
    EXPECT_EQ(sic_errno(nullptr), 0);
    EXPECT_EQ(sic_type(nullptr), nullptr);

    ASSERT_EQ(sic__conn_status_attach(&conn, nullptr), 0);
    EXPECT_EQ(sic__conn_status_attach(&conn, "again"), -1);
    sic_set_errno(&conn, SIC_ERR_TIMEOUT, SIC_TXT_TIMEOUT);
    EXPECT_STREQ(sic_errmsg(&conn), "SIC Error: timeout elapsed during authentication protocol.");
    sic__conn_status_release(&conn);
    EXPECT_EQ(conn.sic_status, nullptr);
    EXPECT_EQ(sic_errno(&conn), 0);
}

TEST(SicConnStatus, ContextIdOfTheConnection)
{
    Lines lines;
    FwConn conn{};
    conn.ctx_id = 7;
    int ctx_id = -1;
    EXPECT_EQ(sic_get_fwconn_context_id(&conn, &ctx_id), 0);
    EXPECT_EQ(ctx_id, 7);
    EXPECT_EQ(sic_get_fwconn_context_id(&conn, nullptr), -1);
    EXPECT_TRUE(lines.has("sic_get_fwconn_context_id: NULL conn or context id pointer"));
}

} // namespace
