// The fwn1 method in the library's own SIC server and client over
// loopback, registered in SIC handles of the test's own.
#include <gtest/gtest.h>

#include "auth/fwn1/fwn1_test_support.h"
#include "base/util/planted_files.h"
#include "sic/methods/sicauth_errors.h"
#include "sic/names/sic_exchange_names.h"
#include "sic/server/internal/sic_server_internal.h"
#include "sic/server/server_test_fixture.h"

namespace {

class Fwn1SicTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        server_keys = sicFwn1_Init(dir.file("server.C").c_str(), nullptr, nullptr);
        client_keys = sicFwn1_Init(dir.file("client.C").c_str(), nullptr, nullptr);
        ASSERT_NE(server_keys, nullptr);
        ASSERT_NE(client_keys, nullptr);
        ASSERT_EQ(sic_add_auth_handler(handle, "fwn1", server_handler, auth_fwn1_clnt_handler, server_keys,
                                       nullptr),
                  0);
        PM_policy_delete_rules(sic_get_policy(handle));
        add_rule(handle, PM_INBOUND, {"fwn1"});
        // Each end tells the other this address in the address exchange.
        sic_set_my_name(htonl(INADDR_LOOPBACK));
        start_single();
    }
    void TearDown() override
    {
        sic_set_my_name(0);
        ServerTest::TearDown();
        sicSetFile_fwn1Free(server_keys);
        sicSetFile_fwn1Free(client_keys);
    }

    // One connection of the library's client: the client's and the
    // server's errors.
    std::pair<int, int> connect_once()
    {
        SicHandle *client = sic_init(nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        EXPECT_NE(client, nullptr);
        EXPECT_EQ(sic_add_auth_handler(client, "fwn1", auth_fwn1_srv_handler, auth_fwn1_clnt_handler, nullptr,
                                       client_keys),
                  0);
        add_rule(client, PM_OUTBOUND, {"fwn1"});
        report = Report{};
        client_report = ClientReport{};
        EXPECT_EQ(sic_client_connect_ei(client, env, htonl(INADDR_LOOPBACK), port(), nullptr, "lea",
                                        client_handler, &client_report),
                  0);
        EXPECT_TRUE(run_until([&] { return client_report.calls > 0 && report.calls > 0; }));
        run_turns(5);
        sic_destroy(client);
        return {client_report.error, report.error};
    }

    static bool method_code(int code) { return (code >= 101 && code <= 149) || (code >= 300 && code <= 329); }

    TempDir dir;
    SicSetFile *server_keys = nullptr;
    SicSetFile *client_keys = nullptr;
    FwConnHandler server_handler = auth_fwn1_srv_handler;
};

TEST_F(Fwn1SicTest, FirstContactThenStraightToTheChallenges)
{
    ASSERT_EQ(fwn1_putkey(server_keys, kLoopbackName, "otp-over-sic"), 0);
    ASSERT_EQ(fwn1_putkey(client_keys, kLoopbackName, "otp-over-sic"), 0);
    for (int contact = 1; contact <= 2; contact++) {
        SCOPED_TRACE(contact);
        Lines lines;
        EXPECT_EQ(connect_once(), std::make_pair(0, 0));
        EXPECT_EQ(lines.has("init: me="), contact == 1);
        EXPECT_EQ(sic_has_authkey(server_keys, kLoopbackName), 1);
        EXPECT_EQ(sic_has_authkey(client_keys, kLoopbackName), 1);
    }
}

TEST_F(Fwn1SicTest, DifferentPasswordsFailBothEnds)
{
    ASSERT_EQ(fwn1_putkey(server_keys, kLoopbackName, "otp-server"), 0);
    ASSERT_EQ(fwn1_putkey(client_keys, kLoopbackName, "otp-client"), 0);
    const auto [client_error, server_error] = connect_once();
    EXPECT_TRUE(method_code(client_error)) << client_error;
    EXPECT_TRUE(method_code(server_error)) << server_error;
    EXPECT_EQ(sic_has_authkey(server_keys, kLoopbackName), 0);
    EXPECT_EQ(sic_has_authkey(client_keys, kLoopbackName), 0);
}

// A proof that does not hold under what this end has for the peer, or a
// keys file without the peer's record, names what happened and what mends
// it on the step's failure, the one line the application prints; without
// debugging the library writes none of its own.
TEST_F(Fwn1SicTest, RefusalsThePutKeyToolMendsSayWhyAndHow)
{
    const std::string mend = "nexal_putkey must put the same password on both ends";
    // Where the side looked for the peer's password, and what puts it there.
    const auto not_found = [this](const char *handler, const char *file) {
        return std::string(handler) + " at check key: no password for the peer's address 127.0.0.1 in " +
               dir.file(file) +
               ": put the one the peer was given for this end with nexal_putkey --method fwn1 --peer "
               "127.0.0.1";
    };
    const struct Case {
        const char *name;
        void (*set_up)(SicSetFile *server, SicSetFile *client);
        int client_error;
        std::string client_step;
        int server_error;
        std::string server_step;
    } cases[] = {
        {"different passwords",
         [](SicSetFile *server, SicSetFile *client) {
             ASSERT_EQ(fwn1_putkey(server, kLoopbackName, "otp-server"), 0);
             ASSERT_EQ(fwn1_putkey(client, kLoopbackName, "otp-client"), 0);
         },
         SICAUTH_ERR_VERIFY,
         "auth_fwn1_clnt_handler at init: the peer's init message did not verify under the shared password "
         "put for 127.0.0.1: " +
             mend,
         SICAUTH_ERR_VERIFY,
         "auth_fwn1_srv_handler at init: the peer's init message did not verify under the shared password "
         "put for 127.0.0.1: " +
             mend},
        // The server's record holds a password again; the client still
        // holds the key and sends its challenge.
        {"keys reset on the server",
         [](SicSetFile *server, SicSetFile *) {
             ASSERT_EQ(fwn1_putkey(server, kLoopbackName, "otp-shared"), 0);
         },
         SICAUTH_ERR_MAKE_MESSAGE,
         "auth_fwn1_clnt_handler at challenge: the peer sent an init message instead of a challenge: the "
         "control keys were reset on the other end; " +
             mend,
         SICAUTH_ERR_VERIFY,
         "auth_fwn1_srv_handler at init: the peer sent a challenge instead of an init message: the control "
         "keys were reset on this end; " +
             mend},
        // Both hold a key, but not the same one: the server checks the
        // client's answer first and refuses it.
        {"different keys",
         [](SicSetFile *, SicSetFile *client) {
             fwset *record = fwobj_newlist();
             const unsigned char other[16] = {1, 2, 3};
             fwobj_putbinary(record, "key", other, sizeof other);
             ASSERT_EQ(sic_write_kobj(client, kLoopbackName, record), 0);
         },
         -1, "", SICAUTH_ERR_VERIFY,
         "auth_fwn1_srv_handler at answer: the peer's answer did not verify under the key shared with "
         "127.0.0.1: the two ends hold different keys; " +
             mend},
        // Each end's password put for another address than the peer's:
        // the end that misses it says where it looked.
        {"the client's password put for another peer",
         [](SicSetFile *, SicSetFile *client) {
             ASSERT_EQ(sic_write_kobj(client, kLoopbackName, nullptr), 0);
             ASSERT_EQ(fwn1_putkey(client, "10.9.9.9", "otp-shared"), 0);
         },
         SICAUTH_ERR_PEER_NOT_IN_FILES, not_found("auth_fwn1_clnt_handler", "client.C"), -1, ""},
        {"the server's password put for another peer",
         [](SicSetFile *server, SicSetFile *) {
             ASSERT_EQ(sic_write_kobj(server, kLoopbackName, nullptr), 0);
             ASSERT_EQ(fwn1_putkey(server, "10.9.9.9", "otp-shared"), 0);
         },
         -1, "", SICAUTH_ERR_PEER_NOT_IN_FILES, not_found("auth_fwn1_srv_handler", "server.C")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A first contact under one password gives both ends the key.
        ASSERT_EQ(fwn1_putkey(server_keys, kLoopbackName, "otp-shared"), 0);
        ASSERT_EQ(fwn1_putkey(client_keys, kLoopbackName, "otp-shared"), 0);
        ASSERT_EQ(connect_once(), std::make_pair(0, 0));
        c.set_up(server_keys, client_keys);
        ShownLines shown;
        const auto [client_error, server_error] = connect_once();
        if (c.client_error >= 0) {
            EXPECT_EQ(client_error, c.client_error);
            EXPECT_EQ(client_report.step, c.client_step);
        }
        if (c.server_error >= 0) {
            EXPECT_EQ(server_error, c.server_error);
            EXPECT_EQ(report.step, c.server_step);
        }
        EXPECT_EQ(shown.count("control security key"), 0) << shown.text();
    }
}

// What the server's connection wrote, one entry per write: a transport
// layer on the connection records each write as the socket took it.
std::vector<std::string> server_writes;

struct WriteLog {
    void *link; // filled by fwasync_push_transport
};

int logged_write(void *state, const void *buf, int len)
{
    const int n = ConnIO_chain_write_prev(state, buf, len);
    if (n > 0)
        server_writes.emplace_back(static_cast<const char *>(buf), size_t(n));
    return n;
}

// The server's method as registered: on its first call it puts the write
// log on the connection, then leaves the connection to the method itself.
int logging_fwn1_srv_handler(FwConn *conn, void *data, int len)
{
    static const IOFuncs funcs{nullptr, logged_write, nullptr, nullptr, nullptr};
    auto *log = new WriteLog{};
    if (fwasync_push_transport(conn, &funcs, log, [](void *p) { delete static_cast<WriteLog *>(p); }) < 0) {
        delete log;
        return -1;
    }
    conn->handler = auth_fwn1_srv_handler;
    return auth_fwn1_srv_handler(conn, data, len);
}

class Fwn1SicWritesTest : public Fwn1SicTest {
protected:
    Fwn1SicWritesTest() { server_handler = logging_fwn1_srv_handler; }
    void SetUp() override
    {
        server_writes.clear();
        // The client answers at once; a limit that never runs out keeps the
        // loaded machine's timing out of the test.
        sic__server_set_hold_ms(60000);
        Fwn1SicTest::SetUp();
    }
    void TearDown() override
    {
        Fwn1SicTest::TearDown();
        sic__server_set_hold_ms(0);
    }
};

// The two ends challenge each other at once and the client answers without
// waiting for the server's answer: the server holds its answer until the
// client's is checked, and the answer and the result leave in one write,
// after the challenge, whatever the outcome.
TEST_F(Fwn1SicWritesTest, TheAnswerLeavesWithTheResult)
{
    const struct {
        const char *name;
        const char *client_key;
        uint32_t result; // what the server sends after its answer
    } cases[] = {
        {"the same key", "a-shared-key", 1},
        {"another key", "another-key", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(sic_write_kobj(server_keys, kLoopbackName, binary_set("key", "a-shared-key")), 0);
        ASSERT_EQ(sic_write_kobj(client_keys, kLoopbackName, binary_set("key", c.client_key)), 0);
        server_writes.clear();
        const auto [client_error, server_error] = connect_once();
        EXPECT_EQ(client_error == 0, c.result == 1) << client_error;
        ASSERT_FALSE(server_writes.empty());
        const std::string &last = server_writes.back();
        ASSERT_GT(last.size(), 8u);
        EXPECT_EQ(last.substr(last.size() - 4), be32(c.result));
        // The answer is one whole message before the result.
        EXPECT_EQ(last.substr(0, 4), be32(uint32_t(last.size() - 8)));
    }
}

} // namespace
