// The deny, none and local methods between two real connections, and each
// local side against a peer scripted here, whose proofs come from the
// openssl tool.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "base/util/planted_files.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/methods/internal/sic_local_internal.h"
#include "sic/methods/sic_methods.h"
#include "sic/methods/sicauth_errors.h"
#include "sic/settings/sic_settings.h"
#include "sic/sic_conn_test_support.h"
#include "sic/sic_lines_test_support.h"
#include "support/loop_turn.h"
#include "support/method_pair.h"
#include "support/scratch_registry.h"
#include "support/secret_watch.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

constexpr int kMethodReturnState = 8;

// One side of a method run: the handshake's part, played by the test.
struct Side {
    Side(FwConnHandler m, void *d) : method(m), defs(d) {}
    Side(const Side &) = delete;
    Side &operator=(const Side &) = delete;
    // A test that stopped early leaves the connection on the loop, pointing
    // at this side: it ends here, while the side is still there.
    ~Side() { finish(); }

    // Ends the connection, unless it has ended, and turns the loop until
    // its end callback ran. The end is a scheduled call, so the first turn
    // runs it even when the turn's wait fails.
    void finish()
    {
        if (!conn || ended)
            return;
        fwd_env *loop = conn->env;
        fwasync_end_conn(conn);
        for (int turn = 0; turn < 100 && !ended; turn++)
            turn_loop_briefly(loop);
    }

    FwConnHandler method;
    void *defs;
    FwConn *conn = nullptr; // set by the fixture's start
    bool returned = false;
    bool ended = false;
    int error = 0;
    std::string message;
    std::string step; // the step that failed and why, if recorded
};

int side_handler(FwConn *conn, void *, int)
{
    Side *side = static_cast<Side *>(conn->opaque);
    if (conn->value == 0) {
        if (fwasync_handler_call(conn, side->method, kMethodReturnState) < 0)
            return -1;
        fwasync_set_opaque(conn, side->defs, nullptr);
        int rc = conn->handler(conn, nullptr, 0);
        // A method that returned at once leaves the handshake's part to go on.
        if (rc == 1 && conn->handler == side_handler)
            return side_handler(conn, nullptr, 0);
        return rc;
    }
    side->returned = conn->value == kMethodReturnState;
    return 0;
}

void side_end(FwConn *conn)
{
    Side *side = static_cast<Side *>(conn->opaque);
    side->ended = true;
    side->error = sic_errno(conn);
    side->message = sic_errmsg(conn) ? sic_errmsg(conn) : "";
    side->step = sic_errstep(conn) ? sic_errstep(conn) : "";
    sic__conn_status_release(conn);
}

// HMAC-SHA-1 of the bytes under the key, by the openssl tool, as hex.
std::string openssl_hmac(const std::string &key, const std::string &bytes, const TempDir &dir)
{
    const std::string path = dir.write("hmac_input", bytes);
    std::string out = command_output("openssl dgst -sha1 -hmac '" + key + "' -r " + path);
    return out.substr(0, out.find(' '));
}

// The same HMAC as the bytes a peer sends.
std::string openssl_hmac_bytes(const std::string &key, const std::string &bytes, const TempDir &dir)
{
    const Bytes mac = unhex(openssl_hmac(key, bytes, dir));
    return std::string(mac.begin(), mac.end());
}

uint16_t port_of(int fd, bool peer)
{
    sockaddr_in sin{};
    socklen_t len = sizeof sin;
    if (peer)
        getpeername(fd, reinterpret_cast<sockaddr *>(&sin), &len);
    else
        getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &len);
    return ntohs(sin.sin_port);
}

class MethodTest : public MethodPairTest<SicLoopTest, Side, tcp_pair> {
protected:
    void SetUp() override
    {
        FwasyncTest::SetUp();
        // The random generator keeps its seed in the registry.
        reset_reg_sic_cache();
        ASSERT_EQ(registry.start(), 0);
        local = sicLocalInit(dir.path().c_str());
        ASSERT_NE(local, nullptr);
    }
    void TearDown() override
    {
        FwasyncTest::TearDown();
        sicLocalFree(local);
        reset_reg_sic_cache();
        registry.stop();
    }

    // A connection on fd running the side.
    FwConn *start(int fd, Side *side) override
    {
        FwConn *conn = fwasync_new_conn_e(env, fd);
        side->conn = conn;
        sic__conn_status_attach(conn, "lea");
        conn->handler = side_handler;
        conn->end_cb = side_end;
        fwasync_set_opaque(conn, side, nullptr);
        // The handshake enters the method from its own call, as after a send.
        if (side_handler(conn, nullptr, 0) <= 0)
            fwasync_end_conn(conn);
        else
            fwasync_set_events(conn);
        return conn;
    }

    // A loopback pair whose one end runs the side, the server's end being
    // the pair's second: the other end, which the test scripts (-1 when no
    // pair could be made), and the name of the exchange file of the pair.
    std::pair<int, std::string> start_scripted(Side *side, bool server)
    {
        int sv[2];
        if (!tcp_pair(sv))
            return {-1, ""};
        fds.push_back(sv[server ? 0 : 1]);
        start(sv[server ? 1 : 0], side);
        return {sv[server ? 0 : 1], sic__local_file_name(local, port_of(sv[1], false), port_of(sv[1], true))};
    }

    ScratchRegistry registry;
    TempDir dir;
    sicLocal *local = nullptr;
};

// The certificate methods are known by their whole names, each in one of
// the two families.
TEST(SslcaNames, WholeNamesInTheirFamily)
{
    const struct {
        const char *name;
        int sslca, asym;
    } cases[] = {
        {"sslca", 1, 0},
        {"sslca_comp", 1, 0},
        {"sslca_rc4", 1, 0},
        {"sslca_rc4_comp", 1, 0},
        {"sslca_clear", 1, 0},
        {"asym_sslca", 0, 1},
        {"asym_sslca_comp", 0, 1},
        {"asym_sslca_rc4", 0, 1},
        {"asym_sslca_rc4_comp", 0, 1},
        {"asym_sslca_clear", 0, 0},
        {"SSLCA", 0, 0},
        {"sslca ", 0, 0},
        {"sslc", 0, 0},
        {"", 0, 0},
        {nullptr, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(is_sslca_auth(c.name), c.sslca);
        EXPECT_EQ(is_asym_sslca_auth(c.name), c.asym);
    }
}

TEST_F(MethodTest, PairsOnLoopback)
{
    struct Case {
        const char *name;
        FwConnHandler server, client;
        bool accepted;
    } cases[] = {
        {"deny", auth_deny_srv_handler, auth_deny_clnt_handler, false},
        {"none", auth_none_srv_handler, auth_none_clnt_handler, true},
        {"local", auth_local_srv_handler, auth_local_clnt_handler, true},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Side client{tc.client, local}, server{tc.server, local};
        run_pair(&client, &server);
        EXPECT_EQ(client.returned, tc.accepted);
        EXPECT_EQ(server.returned, tc.accepted);
        EXPECT_EQ(client.error, 0);
        EXPECT_EQ(server.error, 0);
        // No exchange file outlives its exchange.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

TEST_F(MethodTest, ALocalClientFailsAHvLocalServersProof)
{
    sicLocal *hv_local = sicLocalInitK(dir.path().c_str(), sicLocalHvKey());
    ASSERT_NE(hv_local, nullptr);
    Lines lines;
    Side client{auth_local_clnt_handler, local}, server{auth_local_srv_handler, hv_local};
    run_pair(&client, &server);
    sicLocalFree(hv_local);
    EXPECT_FALSE(client.returned);
    EXPECT_TRUE(lines.has("auth_local_clnt_handler:server hmac mismatch"));
    EXPECT_EQ(client.error, SICAUTH_ERR_INTERNAL);
    EXPECT_EQ(client.message, "SIC Error for lea: authentication methods are not initialized");
    // The step and the file whose secret the proof was checked against.
    const std::string mismatch =
        "auth_local_clnt_handler at server proof: the server's proof does not match the secret in " +
        dir.path() + "/";
    EXPECT_EQ(client.step.substr(0, mismatch.size()), mismatch) << client.step;
    EXPECT_EQ(client.step.substr(client.step.size() - 6), ".local") << client.step;
    // The key text stays out of every line.
    EXPECT_FALSE(lines.has(sicLocalHvKey()));
}

// The server against a client scripted with the openssl tool: the file
// holds the secret, mode 0600, and both proofs are the HMACs under the labels.
// A proof under another label is refused with the step and the file named;
// the file goes either way.
TEST_F(MethodTest, TheServersFileAndProofsMatchTheOpensslTool)
{
    for (const bool rightLabel : {true, false}) {
        SCOPED_TRACE(rightLabel ? "client's label" : "server's label");
        Side server{auth_local_srv_handler, local};
        const auto [peer, file] = start_scripted(&server, true);
        ASSERT_GE(peer, 0);

        write_all(peer, be32(1));
        const std::string proof = collect(peer, 20);
        ASSERT_EQ(proof.size(), 20u);
        struct stat st;
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const std::string secret = read_text_file(file);
        ASSERT_EQ(secret.size(), 20u);
        EXPECT_EQ(hex(proof), openssl_hmac(local->server_label, secret, dir));

        write_all(peer,
                  openssl_hmac_bytes(rightLabel ? local->client_label : local->server_label, secret, dir));
        ASSERT_TRUE(run_until([&] { return server.ended; }));
        EXPECT_EQ(server.returned, rightLabel);
        if (!rightLabel) {
            EXPECT_EQ(server.error, SICAUTH_ERR_HMAC_MISMATCH);
            EXPECT_EQ(
                server.message,
                "SIC Error for lea: the hmac that peer sent, is not matching hmac that this machine has");
            EXPECT_EQ(
                server.step,
                "auth_local_srv_handler at client proof: the client's proof does not match the secret in " +
                    file);
        }
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

// The client against a server scripted with the openssl tool.
TEST_F(MethodTest, TheClientsProofMatchesTheOpensslTool)
{
    Side client{auth_local_clnt_handler, local};
    const auto [peer, file] = start_scripted(&client, false);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(collect(peer, 4), be32(1));

    const std::string secret = "0123456789abcdefghij";
    dir.write(std::filesystem::path(file).filename(), secret);
    write_all(peer, openssl_hmac_bytes(local->server_label, secret, dir));
    const std::string proof = collect(peer, 20);
    EXPECT_EQ(hex(proof), openssl_hmac(local->client_label, secret, dir));
    ASSERT_TRUE(run_until([&] { return client.ended; }));
    EXPECT_TRUE(client.returned);
}

// What the client finds at the file's name: only a regular file of exactly
// 20 bytes, not through a link, is read. Anything else there is refused at
// once (a FIFO is not waited on) and named with the reason in the step's
// failure, the one line the daemon prints; without debugging the library
// writes no line of its own beside it.
TEST_F(MethodTest, TheClientReadsOnlyARegularFileOfTwentyBytes)
{
    const std::string secret = "0123456789abcdefghij";
    struct Case {
        const char *what;
        std::string content;
        bool link;
        const char *shown; // null: accepted
        std::optional<Planted> planted = std::nullopt;
        bool missing = false; // nothing at the name
    } cases[] = {
        {"regular", secret, false, nullptr},
        {"missing", "", false, "No such file or directory", std::nullopt, true},
        {"short", secret.substr(1), false, "holds 19 bytes, not 20"},
        {"long", secret + "x", false, "larger than 20 bytes"},
        {"link", secret, true, "Too many levels of symbolic links"},
        {"fifo", "", false, "not a regular file", Planted::fifo},
        {"directory", "", false, "not a regular file", Planted::directory},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        Side client{auth_local_clnt_handler, local};
        const auto [peer, file] = start_scripted(&client, false);
        ASSERT_GE(peer, 0);
        EXPECT_EQ(collect(peer, 4), be32(1));
        if (tc.missing) {
        } else if (tc.planted) {
            ASSERT_TRUE(plant(*tc.planted, file, SIC_LOCAL_SECRET_LEN));
        } else if (tc.link) {
            const std::string target = dir.write("target", tc.content);
            ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
        } else {
            dir.write(std::filesystem::path(file).filename(), tc.content);
        }
        ShownLines shown;
        write_all(peer, openssl_hmac_bytes(local->server_label, secret, dir));
        ASSERT_TRUE(run_until([&] { return client.ended; }));
        EXPECT_EQ(client.returned, !tc.shown);
        EXPECT_EQ(client.error, tc.shown ? SICAUTH_ERR_INTERNAL : 0);
        if (tc.shown) {
            EXPECT_EQ(shown.count("auth_local_clnt_handler"), 0) << shown.text();
            // The daemon's failure line names the step, the file and why.
            EXPECT_EQ(client.step,
                      "auth_local_clnt_handler at server proof: cannot read " + file + ": " + tc.shown);
        }
        std::filesystem::remove_all(file);
    }
}

TEST_F(MethodTest, AClashingFileFailsTheServerCleanly)
{
    // Two connections whose ports join to the same digits.
    EXPECT_EQ(sic__local_file_name(local, 18184, 40000), dir.path() + "/1818440000.local");
    EXPECT_EQ(sic__local_file_name(local, 18184, 1234), sic__local_file_name(local, 1818, 41234));

    Side server{auth_local_srv_handler, local};
    const auto [peer, file] = start_scripted(&server, true);
    ASSERT_GE(peer, 0);
    run_until([&] { return false; }, 100);
    // The other connection made its file after this one cleared the name.
    dir.write(std::filesystem::path(file).filename(), "the other exchange's");
    write_all(peer, be32(1));
    ASSERT_TRUE(run_until([&] { return server.ended; }));
    EXPECT_FALSE(server.returned);
    EXPECT_EQ(server.error, SICAUTH_ERR_INTERNAL);
    EXPECT_EQ(server.step, "auth_local_srv_handler at start word: cannot create " + file + ": File exists");
    EXPECT_EQ(read_text_file(file), "the other exchange's");
}

// The server's record holds the client's expected proof until the exchange
// ends: freeing the record gives that storage up wiped.
TEST_F(MethodTest, TheExpectedProofGoesWipedWithTheRecord)
{
    SecretWatch watch;
    sicLocalConn *record = sicStructInit((dir.path() + "/1.local").c_str(), local);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->expected.size(), size_t(SIC_LOCAL_SECRET_LEN));
    memset(record->expected.data(), 0xa5, record->expected.size());
    sicStructFree(record);
    EXPECT_EQ(watch.count(SIC_LOCAL_SECRET_LEN), 1u);
    EXPECT_EQ(watch.unwiped(SIC_LOCAL_SECRET_LEN), 0u);
}

TEST(SicAuthErrors, TextsOfTheTable)
{
    struct Case {
        int code;
        const char *text;
    } cases[] = {
        {300, "authentication handler internal error"},
        {313, "authentication methods are not initialized"},
        {314, "the hmac that peer sent, is not matching hmac that this machine has"},
        {329, "failed to retrieve FwConn context id"},
        {310, "auth general error"},
        {321, "auth general error"},
        {0, "auth general error"},
    };
    for (const Case &tc : cases)
        EXPECT_STREQ(sicauth_GetErrorString(tc.code), tc.text) << tc.code;
}

} // namespace
