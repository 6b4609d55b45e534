// The "ssl" and "sslclear" methods: the action of two key-exchange flags,
// and runs of both handlers over loopback TLS with a keys file per side:
// first contact, recognition by DH value and by resumed session, refusals,
// resynchronisation, and the clear variant.
#include "auth/ssldh/sic_ssldh.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <openssl/core_names.h>

#include <string>
#include <vector>

#include "auth/frame/frame_test_support.h"
#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/ssl_test_support.h"
#include "auth/ssldh/internal/ssldh_internal.h"
#include "auth/ssldh/ssldh_test_support.h"
#include "base/set/fwobj.h"
#include "crypto/dh/dhkey.h"
#include "sic/putkey/shared_password_buffer.h"
#include "support/captured_lines.h"
#include "support/temp_dir.h"

namespace {

constexpr uint32_t kNewerPeer = 0x50000000;

TEST(SslDhAction, FlagsGiveTheAction)
{
    struct Case {
        int m, p, action;
        const char *line; // the refusal's line, if any
    } cases[] = {
        {1, 1, SSLDH_FIRST_CONTACT, nullptr},
        {1, 0, SSLDH_REFUSE, "I want to exchange keys but peer-x don't have a password"},
        {1, -1, SSLDH_REFUSE, "I want to exchange keys but peer-x don't have a password"},
        {0, 1, SSLDH_REFUSE, "Peer peer-x want to exchange keys but I don't have a password"},
        {0, 2, SSLDH_RESYNC, nullptr},
        {0, 0, SSLDH_SAME_KEYS, nullptr},
        {0, -1, SSLDH_SAME_KEYS, nullptr},
        {0, 7, SSLDH_SAME_KEYS, nullptr},
        {-1, 1, SSLDH_REFUSE, nullptr},
        {-1, 0, SSLDH_REFUSE, nullptr},
        {-1, 2, SSLDH_REFUSE, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.m) + "/" + std::to_string(c.p));
        CapturedLines lines(CapturedLines::DebugAndErrors);
        EXPECT_EQ(ssldh__action(c.m, c.p, "peer-x"), c.action);
        if (c.line) {
            EXPECT_TRUE(lines.has(c.line));
        }
    }
}

// What a test client does instead of the real one at some states.
struct Tamper {
    int flag = -1;                    // sent instead of the own flag
    std::vector<unsigned char> value; // sent instead of the own DH value
    uint32_t hash_len = 0;            // sent instead of the own hash
};
Tamper tamper;

int tampering_client(FwConn *conn, void *data, int len)
{
    switch (conn->value) {
    case 3: // TLS is up: the flag
        if (tamper.flag >= 0) {
            conn->value = 2;
            fwasync_conn_send_int(conn, uint32_t(tamper.flag));
            return fwasync_conn_get(conn, 4) < 0 ? -1 : 1;
        }
        break;
    case 2: // the server's flag: go on as the flag sent asked
        // A call without data only says that the own flag went out; acting
        // on it would send the value before the server's flag arrived, and
        // that flag would then be read as the value's length.
        if (tamper.flag == 2 && data) {
            conn->value = 7;
            return tampering_client(conn, nullptr, 0);
        }
        break;
    case 4:
        if (tamper.hash_len) {
            conn->value = 5;
            fwasync_conn_send_int(conn, tamper.hash_len);
            return fwasync_conn_get(conn, 4) < 0 ? -1 : 1;
        }
        break;
    case 7:
        if (!tamper.value.empty()) {
            conn->value = 8;
            fwasync_conn_send_buf(conn, tamper.value.data(), int(tamper.value.size()));
            return fwasync_conn_get(conn, 4) < 0 ? -1 : 1;
        }
        break;
    default:
        break;
    }
    return auth_SSLdh_clnt_handler(conn, data, len);
}

// What a hostile server does once TLS is up and the client's flag came,
// where the client waits for the server's flag.
enum class Act { close, reset, clear_bytes, bad_flag };
Act hostile_act;
bool hostile_acted;

// The real server up to TLS; then it waits for the client's flag without
// sending its own, and acts.
int hostile_server(FwConn *conn, void *data, int len)
{
    if (hostile_acted)
        return data ? 1 : 0;
    if (conn->value == 2 && data) { // TLS is up
        conn->value = 3;
        return fwasync_conn_get(conn, 4) < 0 ? -1 : 1;
    }
    if (conn->value != 3 || !data)
        return auth_SSLdh_srv_handler(conn, data, len);
    hostile_acted = true;
    switch (hostile_act) {
    case Act::close:
        // The end of the connection sends TLS's close notification.
        return 0;
    case Act::reset: {
        // Dissolving the connection sends a reset at once, before the end
        // of the connection could send the close notification.
        sockaddr unspec{};
        unspec.sa_family = AF_UNSPEC;
        return connect(conn->fd, &unspec, sizeof unspec) == 0 ? 0 : -1;
    }
    case Act::clear_bytes:
        // The close notification the end sends comes after them.
        return write(conn->fd, "clear bytes\n", 12) == 12 ? 0 : -1;
    case Act::bad_flag:
        return fwasync_conn_send_int(conn, 7) < 0 ? -1 : 1;
    }
    return -1;
}

class SslDhTest : public FrameTest {
protected:
    TempDir dir;

    void SetUp() override
    {
        FrameTest::SetUp();
        sic_set_my_name(htonl(0x7F000001));
        tamper = Tamper{};
    }

    struct Outcome {
        MethodRun client, server;
    };

    Outcome run(Side &client, Side &server, FwConnHandler clnt = auth_SSLdh_clnt_handler,
                FwConnHandler srv = auth_SSLdh_srv_handler)
    {
        Outcome o{{clnt, client.defs}, {srv, server.defs}};
        o.client.peer_version = o.server.peer_version = kNewerPeer;
        run_pair(&o.client, &o.server);
        for (const MethodRun *end : {&o.client, &o.server}) {
            if (end->returned)
                EXPECT_EQ(end->error, 0) << "a success records no error";
            else
                EXPECT_TRUE(is_method_error(end->error)) << end->error;
        }
        return o;
    }

    void expect_success(const Outcome &o)
    {
        EXPECT_TRUE(o.client.returned) << o.client.message;
        EXPECT_TRUE(o.server.returned) << o.server.message;
    }

    // Both sides hold only the shared password.
    void share(Side &a, Side &b, const char *pa = "shared-words", const char *pb = "shared-words")
    {
        ASSERT_EQ(sicSSLdh_putkey(a.defs, kPeer, pa), 0);
        ASSERT_EQ(sicSSLdh_putkey(b.defs, kPeer, pb), 0);
    }
};

TEST_F(SslDhTest, FirstContactTeachesEachSideTheOthersValue)
{
    Side a(dir, "a", true), b(dir, "b", true);
    share(a, b);
    // Both ends take the password in holders of their own.
    SharedPasswordBuffer shared(a.defs->keys, kPeer);
    CapturedLines lines(CapturedLines::DebugAndErrors);
    expect_success(run(a, b));
    EXPECT_TRUE(shared.empty());
    EXPECT_TRUE(lines.has("auth_SSLdh_clnt_handler: init contact"));
    EXPECT_TRUE(lines.has("auth_SSLdh_srv_handler: exchange keys"));
    EXPECT_EQ(lines.count("FW: Received new control security key from 127.0.0.1"), 2);
    // An administrator must see it without debugging.
    EXPECT_EQ(lines.admin_count("FW: Received new control security key from 127.0.0.1"), 2);
    EXPECT_EQ(a.learnt(), b.own_value());
    EXPECT_EQ(b.learnt(), a.own_value());
    EXPECT_FALSE(a.learnt().empty());
    // The learnt value is recorded with the own key's short hash.
    EXPECT_EQ(authkey_is_updated(a.defs->keys, kPeer), 1);

    // The sessions file holds master secrets: readable by its owner only.
    for (const Side *s : {&a, &b}) {
        struct stat st {};
        ASSERT_EQ(stat(s->sessions.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }

    // The next contact resumes the stored session.
    lines.clear();
    expect_success(run(a, b));
    EXPECT_TRUE(lines.has("auth_SSLdh_clnt_handler: same keys"));
    EXPECT_TRUE(lines.has("auth_SSLdh_srv_handler: same keys"));
    EXPECT_EQ(lines.count("fwauthssl_known_connection: reused session"), 2);
}

// Without stored sessions the DH value alone recognises the peer, and only
// as long as it did not change.
TEST_F(SslDhTest, StoredValueRecognisesThePeerUntilItsKeyChanges)
{
    Side a(dir, "a", false), b(dir, "b", false);
    share(a, b);
    expect_success(run(a, b));
    CapturedLines lines(CapturedLines::DebugAndErrors);
    expect_success(run(a, b));
    EXPECT_TRUE(lines.has("auth_SSLdh_clnt_handler: same keys"));
    EXPECT_FALSE(lines.has("reused session"));

    // The server's long-term key changed: the client no longer knows it;
    // the server still knows the client.
    b.new_own_key("skip1024");
    Outcome o = run(a, b);
    EXPECT_FALSE(o.client.returned);
    EXPECT_EQ(o.client.error, SICAUTH_ERR_INTERNAL);
    EXPECT_NE(o.client.message.find("SSLdh: unknown action or connection"), std::string::npos);
    EXPECT_TRUE(o.server.returned);
}

// A peer whose DH value is the stored one but not on the own key's group
// did not use the long-term key the value stands for.
TEST_F(SslDhTest, PeerValueOnAnotherGroupIsNotRecognised)
{
    Side a(dir, "a", false), b(dir, "b", false);
    share(a, b);
    expect_success(run(a, b));
    // The client's own key moves to another group: the server's value,
    // still the stored one, arrives on a group the client's key is not on.
    a.new_own_key("group14");
    Outcome o = run(a, b);
    EXPECT_FALSE(o.client.returned);
    EXPECT_EQ(o.client.error, SICAUTH_ERR_INTERNAL);
    EXPECT_FALSE(o.server.returned);
}

TEST_F(SslDhTest, RefusalsLeaveTheRecordsUnchanged)
{
    struct Case {
        const char *what;
        const char *client_password, *server_password;
        bool first_contact_before; // then the server gets its password again
        int client_error, server_error;
        const char *client_text;
    } cases[] = {
        {"different passwords", "shared-words", "other-words", false, SICAUTH_ERR_HMAC_MISMATCH,
         SICAUTH_ERR_HMAC_MISMATCH, nullptr},
        {"server wants a first contact", "shared-words", "shared-words", true, SICAUTH_ERR_INTERNAL,
         SICAUTH_ERR_INTERNAL, "SSLdh: connected, unknown state "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir here;
        Side a(here, "a", false), b(here, "b", false);
        share(a, b, c.client_password, c.server_password);
        if (c.first_contact_before) {
            expect_success(run(a, b));
            ASSERT_EQ(sicSSLdh_putkey(b.defs, kPeer, c.server_password), 0);
        }
        std::vector<unsigned char> a_before = a.learnt(), b_before = b.learnt();
        Outcome o = run(a, b);
        EXPECT_FALSE(o.client.returned);
        EXPECT_FALSE(o.server.returned);
        EXPECT_EQ(o.client.error, c.client_error);
        EXPECT_EQ(o.server.error, c.server_error);
        if (c.client_text) {
            EXPECT_NE(o.client.message.find(c.client_text), std::string::npos) << o.client.message;
        }
        EXPECT_EQ(a.learnt(), a_before);
        EXPECT_EQ(b.learnt(), b_before);
    }
}

// A peer without a record, or no definitions at all, is refused before TLS.
TEST_F(SslDhTest, UnknownPeerOrNoDefinitionsAreRefused)
{
    Side a(dir, "a", false), b(dir, "b", false);
    Outcome o = run(a, b);
    EXPECT_EQ(o.client.error, SICAUTH_ERR_PEER_NOT_IN_FILES);
    EXPECT_EQ(o.server.error, SICAUTH_ERR_PEER_NOT_IN_FILES);

    MethodRun client{auth_SSLdh_clnt_handler, nullptr}, server{auth_SSLdh_srv_handler, nullptr};
    run_pair(&client, &server);
    EXPECT_EQ(client.error, SICAUTH_ERR_NOT_INITIALIZED);
    EXPECT_EQ(server.error, SICAUTH_ERR_NOT_INITIALIZED);
}

// When the TLS layer cannot use long-term DH keys, neither side starts
// TLS: a first contact would learn a fresh value the peer never shows
// again. Once the layer can, the same files make their first contact.
TEST_F(SslDhTest, WithoutLongTermDhKeysNoSideStarts)
{
    Side a(dir, "a", true), b(dir, "b", true);
    share(a, b);
    {
        WithoutDhProvider unloaded;
        CapturedLines lines(CapturedLines::DebugAndErrors);
        Outcome o = run(a, b);
        EXPECT_EQ(o.client.error, SICAUTH_ERR_NO_SSL_PARAMS);
        EXPECT_EQ(o.server.error, SICAUTH_ERR_NO_SSL_PARAMS);
        EXPECT_TRUE(lines.has("auth_SSLdh_clnt_handler: long-term DH keys cannot be used"));
        EXPECT_TRUE(lines.has("auth_SSLdh_srv_handler: long-term DH keys cannot be used"));
        EXPECT_TRUE(a.learnt().empty());
        EXPECT_TRUE(b.learnt().empty());
    }
    expect_success(run(a, b));
    EXPECT_EQ(a.learnt(), b.own_value());
}

// A resynchronised value is learnt only when it is the peer's DH value of
// the connection it arrives on.
TEST_F(SslDhTest, ResyncLearnsOnlyTheConnectionsValue)
{
    struct Case {
        const char *what;
        std::vector<unsigned char> sent; // empty: the client's own value
        int server_error;
    } cases[] = {
        {"own value", {}, 0},
        {"another value", std::vector<unsigned char>(128, 0x5A), SICAUTH_ERR_WRITE_FILES},
        {"over 512 bytes", std::vector<unsigned char>(513, 0x5A), SICAUTH_ERR_WRITE_FILES},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir here;
        Side a(here, "a", false), b(here, "b", false);
        share(a, b);
        expect_success(run(a, b));
        std::vector<unsigned char> before = b.learnt();
        tamper.flag = 2;
        tamper.value = c.sent;
        CapturedLines lines;
        Outcome o = run(a, b, tampering_client);
        EXPECT_TRUE(lines.has("auth_SSLdh_srv_handler: resync keys"));
        EXPECT_EQ(o.server.error, c.server_error);
        EXPECT_EQ(o.server.returned, c.server_error == 0);
        EXPECT_EQ(b.learnt(), before) << "the only value it may learn is the one it had";
        tamper = Tamper{};
    }
}

// A server that breaks off in the middle of the run: the client's end names
// the state it was in and why, beside its error number.
TEST_F(SslDhTest, AServerThatBreaksOffIsNamedWithTheClientsStep)
{
    const struct {
        Act act;
        int error;
        const char *step; // a prefix: the TLS library words its refusal
        FwConnHandler client = auth_SSLdh_clnt_handler;
    } cases[] = {
        {Act::close, 0, "auth_SSLdh_clnt_handler at peer flag: the peer ended TLS with a close notification"},
        {Act::reset, 0, "auth_SSLdh_clnt_handler at peer flag: connection reset by peer"},
        {Act::clear_bytes, 0, "auth_SSLdh_clnt_handler at peer flag: TLS refused what the peer sent"},
        {Act::bad_flag, SICAUTH_ERR_INTERNAL,
         "auth_SSLdh_clnt_handler at peer flag: the peer flag was refused"},
        // Under the clear wrapper the run names its own step.
        {Act::bad_flag, SICAUTH_ERR_INTERNAL,
         "auth_SSLdh_clnt_handler at peer flag: the peer flag was refused", auth_SSLdhclear_clnt_handler},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        TempDir here;
        Side a(here, "a", false), b(here, "b", false);
        share(a, b);
        hostile_act = c.act;
        hostile_acted = false;
        MethodRun client{c.client, a.defs}, server{hostile_server, b.defs};
        client.peer_version = server.peer_version = kNewerPeer;
        run_pair(&client, &server);
        EXPECT_TRUE(hostile_acted);
        EXPECT_FALSE(client.returned);
        EXPECT_EQ(client.error, c.error) << client.message;
        EXPECT_EQ(client.step.rfind(c.step, 0), 0u) << client.step;
    }
}

// A refusal the put-key tool mends names, on each side, its step, why,
// and what to do: different passwords on the two ends, or each end's
// password put for another peer than the one that connects.
TEST_F(SslDhTest, RefusalsThePutKeyToolMendsSayHow)
{
    const std::string differ = "hash: the peer's hash did not verify under the password put for 127.0.0.1: "
                               "the two ends hold different passwords; nexal_putkey must put the same "
                               "password on both ends";
    const std::string missing =
        "after addresses: no password for the peer's address 127.0.0.1 in {keys}: put "
        "the one the peer was given for this end with nexal_putkey --method ssl "
        "--peer 127.0.0.1";
    const struct {
        const char *what;
        const char *client_peer, *server_peer; // whom each end's password is put for
        const char *server_password;
        int error; // on both sides
        const std::string &why;
    } cases[] = {
        {"different passwords", kPeer, kPeer, "other-words", SICAUTH_ERR_HMAC_MISMATCH, differ},
        {"passwords put for other peers", "10.9.9.9", "10.9.9.8", "shared-words",
         SICAUTH_ERR_PEER_NOT_IN_FILES, missing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir here;
        Side a(here, "a", false), b(here, "b", false);
        ASSERT_EQ(sicSSLdh_putkey(a.defs, c.client_peer, "shared-words"), 0);
        ASSERT_EQ(sicSSLdh_putkey(b.defs, c.server_peer, c.server_password), 0);
        Outcome o = run(a, b);
        EXPECT_EQ(o.client.error, c.error) << o.client.message;
        EXPECT_EQ(o.server.error, c.error) << o.server.message;
        const auto step = [&c](const char *handler, const Side &end) {
            std::string why = c.why;
            if (const size_t at = why.find("{keys}"); at != std::string::npos)
                why.replace(at, 6, end.keys);
            return std::string(handler) + " at " + why;
        };
        EXPECT_EQ(o.client.step, step("auth_SSLdh_clnt_handler", a));
        EXPECT_EQ(o.server.step, step("auth_SSLdh_srv_handler", b));
    }
}

TEST_F(SslDhTest, HashLengthAboveTheBoundIsRefused)
{
    Side a(dir, "a", false), b(dir, "b", false);
    share(a, b);
    tamper.hash_len = 20481;
    CapturedLines lines;
    Outcome o = run(a, b, tampering_client);
    EXPECT_EQ(o.server.error, SICAUTH_ERR_BAD_LENGTH);
    EXPECT_TRUE(lines.has("auth_SSLdh_srv_handler: illegal hash len message."));
    EXPECT_TRUE(b.learnt().empty());
}

TEST_F(SslDhTest, ClearVariantStopsTlsAfterTheMethod)
{
    Side a(dir, "a", true), b(dir, "b", true);
    share(a, b);
    CapturedLines lines;
    expect_success(run(a, b, auth_SSLdhclear_clnt_handler, auth_SSLdhclear_srv_handler));
    EXPECT_TRUE(lines.has("auth_SSLdhclear_clnt_handler: stopping SSL"));
    EXPECT_TRUE(lines.has("auth_SSLdhclear_srv_handler: stopping SSL"));
    EXPECT_EQ(a.learnt(), b.own_value());
    lines.clear();
    expect_success(run(a, b, auth_SSLdhclear_clnt_handler, auth_SSLdhclear_srv_handler));
    EXPECT_TRUE(lines.has("auth_SSLdh_srv_handler: same keys"));
}

TEST(SslDhDefs, InitAndPutkey)
{
    TempDir dir;
    EXPECT_EQ(sicSSLdh_Init(nullptr, nullptr, nullptr, 0, nullptr), nullptr);
    int user = 0;
    std::string keys = dir.file("keys.C");
    sicSSLdh *defs = sicSSLdh_Init(keys.c_str(), nullptr, nullptr, 0, &user);
    ASSERT_TRUE(defs);
    EXPECT_EQ(defs->timeout, SIC_SSLDH_DEFAULT_TIMEOUT);
    EXPECT_EQ(defs->sessions, nullptr);
    EXPECT_EQ(sicSSLdh_get_my_opaque(defs), &user);
    EXPECT_EQ(ssldh__flag(defs, "peer-x"), -1);
    ASSERT_EQ(sicSSLdh_putkey(defs, "peer-x", "some-words"), 0);
    EXPECT_EQ(ssldh__flag(defs, "peer-x"), 1);
    // The own key is made on first use, on "skip1024".
    fwset *mine = sic_get_my_authkey(defs->keys);
    ASSERT_TRUE(mine);
    EXPECT_STREQ(fwobj_get(mine, "dhparams_id"), "skip1024");
    EXPECT_TRUE(fwobj_get(sic_get_kobj(defs->keys, SIC_MY_RECORD), "hash"));
    sicSSLdh_Free(defs);
}

// The public value of the pair a run's params hold, big-endian.
std::vector<unsigned char> params_value(_hvxSSLparams *params)
{
    OsslPtr<BIGNUM> pub = hvxssl__key_number(hvxSSLparams_GetDh(params), OSSL_PKEY_PARAM_PUB_KEY);
    std::vector<unsigned char> v(size_t(pub ? BN_num_bytes(pub.get()) : 0));
    if (pub)
        BN_bn2bin(pub.get(), v.data());
    return v;
}

// The set-up of definitions over a keys file with an own key makes the
// first run's params ahead and keeps the converted pair; a key that
// changes after the set-up is still the one the next runs use.
TEST(SslDhDefs, RunsUseTheOwnKeyAsTheFileHoldsItNow)
{
    TempDir dir;
    {
        Side first(dir, "a", false);
        ASSERT_TRUE(sic_get_my_authkey(first.defs->keys));
    }
    Side side(dir, "a", false);
    std::vector<unsigned char> at_set_up = side.own_value();
    ASSERT_FALSE(at_set_up.empty());
    for (const char *group : {"skip1024", "group14"}) {
        SCOPED_TRACE(group);
        side.new_own_key(group);
        hvxSSL_Owned<_hvxSSLparams> params = ssldh__params(side.defs);
        ASSERT_TRUE(params);
        EXPECT_EQ(params_value(params.get()), side.own_value());
        hvxSSL_Owned<_hvxSSLparams> again = ssldh__params(side.defs);
        ASSERT_TRUE(again);
        EXPECT_EQ(params_value(again.get()), side.own_value());
    }
    EXPECT_NE(side.own_value(), at_set_up);
}

} // namespace
