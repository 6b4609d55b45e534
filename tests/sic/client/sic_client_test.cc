// The client handshake against a SIC server scripted here on raw loopback
// sockets: the bytes the client sends at each step, the paths each server
// version takes, and one report to the application for every outcome.
#include <arpa/inet.h>

#include <chrono>
#include <csignal>

#include <vector>

#include "runtime/net/xaddr.h"
#include "sic/client/internal/sic_client_internal.h"
#include "sic/client/sic_client.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/demux/hvsicdemux_mode.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/methods/sic_methods.h"
#include "sic/names/sic_exchange_names.h"
#include "sic/policy/pm_rules.h"
#include "sic/settings/sic_settings.h"
#include "sic/sic_conn_test_support.h"
#include "sic/sic_lines_test_support.h"
#include "sic/sic_methods_test_support.h"
#include "support/scratch_registry.h"

namespace {

// One step of the scripted server.
struct Step {
    enum Kind { Expect, Send, Close, Drip } kind;
    std::string bytes;
};

Step expect(const std::string &b)
{
    return {Step::Expect, b};
}
Step send(const std::string &b)
{
    return {Step::Send, b};
}
Step hang_up()
{
    return {Step::Close, ""};
}
// Sends the bytes one at a time, kDripMs apart: often enough that the
// client's inactivity time-out never runs out.
Step drip(const std::string &b)
{
    return {Step::Drip, b};
}
constexpr auto kDripMs = std::chrono::milliseconds(100);

// What the application handler saw.
struct AppReport {
    int calls = 0;
    bool with_conn = false;
    int error = -1;
    std::string message;
    std::string step; // the step that failed and why, empty when none
};

int client_app_handler(FwConn *conn, void *opaque, int)
{
    AppReport *r = static_cast<AppReport *>(opaque);
    r->calls++;
    r->with_conn = conn != nullptr;
    r->error = conn ? sic_errno(conn) : -1;
    r->message = conn && sic_errmsg(conn) ? sic_errmsg(conn) : "";
    r->step = conn && sic_errstep(conn) ? sic_errstep(conn) : "";
    return 0;
}

const std::string kLocal = wire_text("local_sic_name");

class ClientTest : public SicLoopTest {
protected:
    void SetUp() override
    {
        SicLoopTest::SetUp();
        // A server that hangs up makes the client's next write fail; the
        // daemon ignores the signal that write raises, and so do the tests.
        saved_sigpipe = signal(SIGPIPE, SIG_IGN);
        reset_reg_sic_cache();
        ASSERT_EQ(registry.start(), 0);
        handle = sic_init(nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(add_none_and_deny(handle), 0);
        const char *methods[] = {"none", "deny"};
        PMmatch_pattern_t *pattern = PM_match_pattern_init("ANY", "ANY", PM_OUTBOUND, "ANY", "ANY");
        ASSERT_EQ(PM_policy_add_rule(sic_get_policy(handle), pattern, 2, methods, PM_RULE_LAST, nullptr),
                  PM_OK);
        PM_match_pattern_free(pattern);
        lfd = listen_loopback(&port);
        ASSERT_GE(lfd, 0);
        fcntl(lfd, F_SETFL, O_NONBLOCK);
        fds.push_back(lfd);
    }
    void TearDown() override
    {
        SicLoopTest::TearDown();
        sic__client_set_timeout(0);
        sic_set_my_name(0);
        sic_server_force_hvsicdemuxing(0);
        sic_server_set_thread_is_hvsicdemuxer(0);
        sic_destroy(handle);
        reset_reg_sic_cache();
        registry.stop();
        signal(SIGPIPE, saved_sigpipe);
    }

    // Runs the script against the client until the application was told and
    // the script is done; the script's first mismatch, or empty.
    std::string serve(const std::vector<Step> &script, AppReport &report, int ms = 5000)
    {
        int fd = -1;
        size_t at = 0, pos = 0, dripped = 0;
        auto next_drip = std::chrono::steady_clock::now();
        std::string in, mismatch;
        run_until(
            [&] {
                if (fd < 0 && (fd = accept(lfd, nullptr, nullptr)) >= 0) {
                    fcntl(fd, F_SETFL, O_NONBLOCK);
                    fds.push_back(fd);
                }
                if (fd >= 0)
                    in += read_all_nonblock(fd);
                while (fd >= 0 && at < script.size() && mismatch.empty()) {
                    const Step &s = script[at];
                    if (s.kind == Step::Expect) {
                        if (in.size() < pos + s.bytes.size())
                            break;
                        if (in.compare(pos, s.bytes.size(), s.bytes) != 0)
                            mismatch = "step " + std::to_string(at) + " got " + hex(in.substr(pos));
                        pos += s.bytes.size();
                    } else if (s.kind == Step::Send) {
                        write_all(fd, s.bytes);
                    } else if (s.kind == Step::Drip) {
                        if (std::chrono::steady_clock::now() < next_drip)
                            break;
                        write_all(fd, s.bytes.substr(dripped++, 1));
                        next_drip = std::chrono::steady_clock::now() + kDripMs;
                        if (dripped < s.bytes.size())
                            break;
                    } else {
                        shutdown(fd, SHUT_RDWR);
                    }
                    at++;
                }
                // A report ends a drip: the peer it answers is still sending.
                const bool dripping = at < script.size() && script[at].kind == Step::Drip;
                return report.calls > 0 && (at == script.size() || !mismatch.empty() || dripping);
            },
            ms);
        if (mismatch.empty() && at < script.size() && script[at].kind != Step::Drip)
            mismatch = "stopped at step " + std::to_string(at) + " with " + hex(in.substr(pos));
        // Nothing more comes after the one report.
        run_turns(3);
        return mismatch;
    }

    int connect(AppReport &report, int log_mode = 0)
    {
        inx_addr_hvt addr{};
        xaddr_from_addr(htonl(INADDR_LOOPBACK), &addr);
        return log_mode ? sic_client_log_connect_eix_ctx(handle, env, &addr, port, nullptr, "lea",
                                                         client_app_handler, &report, 0)
                        : sic_client_connect_eix(handle, env, &addr, port, nullptr, "lea", client_app_handler,
                                                 &report);
    }

    ScratchRegistry registry;
    void (*saved_sigpipe)(int) = SIG_DFL;
    SicHandle *handle = nullptr;
    int lfd = -1;
    uint16_t port = 0;
};

TEST_F(ClientTest, NoneOverTheCurrentProtocol)
{
    AppReport report;
    ASSERT_EQ(connect(report), 0);
    EXPECT_EQ(serve({expect(kVersion + kLea), send(kVersion), expect(kLocal + kLocal), send(kLocal),
                     send(be32(1) + wire_text("none")), expect(wire_text("none")), send(be32(1))},
                    report),
              "");
    EXPECT_EQ(report.calls, 1);
    EXPECT_TRUE(report.with_conn);
    EXPECT_EQ(report.error, 0);
}

// The text forms resolve the address; an unknown service fails before any
// byte of the handshake after the version.
TEST_F(ClientTest, TextAddressAndUnknownService)
{
    AppReport report;
    ASSERT_EQ(sic_client_connect_e(handle, env, "127.0.0.1", ntohs(port), nullptr, "lea", client_app_handler,
                                   &report),
              0);
    EXPECT_EQ(serve({expect(kVersion + kLea), send(kVersion), expect(kLocal + kLocal), send(kLocal),
                     send(be32(1) + wire_text("none")), expect(wire_text("none")), send(be32(1))},
                    report),
              "");
    EXPECT_EQ(report.calls, 1);
    EXPECT_EQ(report.error, 0);

    AppReport unknown;
    ASSERT_EQ(sic_client_connect_e(handle, env, "127.0.0.1", ntohs(port), nullptr, "nosuch",
                                   client_app_handler, &unknown),
              0);
    EXPECT_EQ(serve({expect(kVersion)}, unknown), "");
    EXPECT_EQ(unknown.calls, 1);
    EXPECT_EQ(unknown.error, 107);
}

TEST_F(ClientTest, EachServerVersionTakesItsPath)
{
    sic_set_my_name(htonl(0x0A010203));
    const std::string my_addr("\x0a\x01\x02\x03", 4);
    const std::string their_addr("\xc0\x00\x02\x07", 4);
    const std::string old_choice = wire_text("none");
    struct Case {
        uint32_t version;
        std::vector<Step> after_version;
        int error;
        std::string message;
    } cases[] = {
        // Own name only, then the server's name.
        {0x50000000,
         {expect(kLocal), send(kLocal), send(be32(1) + wire_text("none")), expect(wire_text("none")),
          send(be32(1))},
         0,
         ""},
        // Older: addresses as a buffer, then one method named by the server.
        {0x3FFFFFFF,
         {expect(be32(4) + my_addr), send(be32(4) + their_addr), send(old_choice), send(be32(1))},
         0,
         ""},
        // Older still: one bare address each way.
        {0x30000002, {expect(my_addr), send(their_addr), send(old_choice), send(be32(1))}, 0, ""},
        // Version 0: the address comes from the socket, nothing is exchanged.
        {0, {send(old_choice), send(be32(1))}, 0, ""},
        {0xFFFFFFFF, {send(be32(7))}, 115, "SIC Error for lea: Client got error 7 from server"},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.version);
        AppReport report;
        ASSERT_EQ(connect(report), 0);
        std::vector<Step> script = {expect(kVersion + kLea), send(be32(tc.version))};
        script.insert(script.end(), tc.after_version.begin(), tc.after_version.end());
        EXPECT_EQ(serve(script, report), "");
        EXPECT_EQ(report.calls, 1);
        EXPECT_EQ(report.error, tc.error);
        if (!tc.message.empty()) {
            EXPECT_EQ(report.message, tc.message);
        }
    }
}

// The script of a current server up to the client's names, then rest.
std::vector<Step> after_names(const std::vector<Step> &rest)
{
    std::vector<Step> s = {expect(kVersion + kLea), send(kVersion), expect(kLocal + kLocal)};
    s.insert(s.end(), rest.begin(), rest.end());
    return s;
}

// The same up to the server's own name, where the offer comes next.
std::vector<Step> after_offer(const std::vector<Step> &rest)
{
    std::vector<Step> s = after_names({send(kLocal)});
    s.insert(s.end(), rest.begin(), rest.end());
    return s;
}

// Every failure point: one report, with its code.
TEST_F(ClientTest, EveryFailureReportsOnceWithItsCode)
{
    const std::string named = kVersion + kLea;
    std::string many;
    for (int i = 0; i < 128; i++)
        many += wire_text("none");
    struct Case {
        const char *what;
        std::vector<Step> script;
        int error;
    } cases[] = {
        {"name of 258", after_names({send(be32(258))}), 110},
        {"name of 0", after_names({send(be32(0))}), 149},
        {"name without NUL", after_names({send(be32(3) + "abc")}), 149},
        {"another server's name", after_names({send(wire_text("cn=other,o=x"))}), 111},
        {"count 0", after_offer({send(be32(0))}), 117},
        {"count 129", after_offer({send(be32(129))}), 117},
        {"count 128", after_offer({send(be32(128) + many), expect(wire_text("none")), send(be32(1))}), 0},
        {"method name 0", after_offer({send(be32(1) + be32(0))}), 113},
        {"method name 257", after_offer({send(be32(1) + be32(257))}), 113},
        {"method name without NUL", after_offer({send(be32(1) + be32(4) + "none")}), 113},
        {"method not offered by the policy", after_offer({send(be32(1) + wire_text("fwn1"))}), 119},
        {"verdict 0",
         after_offer({send(be32(1) + wire_text("none")), expect(wire_text("none")), send(be32(0))}), 122},
        {"deny", after_offer({send(be32(1) + wire_text("deny")), expect(wire_text("deny"))}), 147},
        {"old method name 257", {expect(named), send(be32(0)), send(be32(257))}, 130},
        {"close after accept", {hang_up()}, 147},
        {"close after the server's name", after_names({send(kLocal), hang_up()}), 147},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        AppReport report;
        ASSERT_EQ(connect(report), 0);
        EXPECT_EQ(serve(tc.script, report), "");
        EXPECT_EQ(report.calls, 1);
        EXPECT_TRUE(report.with_conn);
        EXPECT_EQ(report.error, tc.error);
        EXPECT_TRUE(tc.error == 0 || (tc.error >= 101 && tc.error <= 149) ||
                    (tc.error >= 300 && tc.error <= 329));
    }
}

// A server asked for under the client's own SIC name is taken for this
// host, which a policy that names the server has no method for: the deny
// the policy gives then says why and what mends it. A deny for another
// reason says nothing of names: another name the policy denies, the server
// asked for by the local name, and an end without a SIC name of its own,
// which asks for every server as this host.
TEST_F(ClientTest, AServerAskedForByTheOwnNameIsDeniedSayingWhy)
{
    SicHandle *named = sic_init([](void *) -> const char * { return "cn=same,o=site"; }, nullptr, nullptr,
                                nullptr, 0, nullptr);
    ASSERT_NE(named, nullptr);
    ASSERT_EQ(add_none_and_deny(named), 0);
    const struct {
        const char *server;
        const char *method;
    } rules[] = {{"\"cn=same,o=site\"", "none"}, {"\"cn=other,o=site\"", "deny"}};
    for (const auto &rule : rules) {
        const char *methods[] = {rule.method};
        PMmatch_pattern_t *pattern = PM_match_pattern_init("ANY", rule.server, PM_OUTBOUND, "ANY", "ANY");
        ASSERT_EQ(PM_policy_add_rule(sic_get_policy(named), pattern, 1, methods, PM_RULE_LAST, nullptr),
                  PM_OK);
        PM_match_pattern_free(pattern);
    }
    inx_addr_hvt addr{};
    xaddr_from_addr(htonl(INADDR_LOOPBACK), &addr);
    const std::string other = wire_text("cn=other,o=site");
    const struct {
        const char *what;
        SicHandle *handle;
        const char *wanted;
        std::string names;  // the client's own name and the one it asks for, as sent
        std::string server; // the name the server gives
        std::string step;
    } cases[] = {
        {"the own name", named, "cn=same,o=site", kLocal + kLocal, kLocal,
         "sic_client_handler at negotiate: the server SIC name asked for, cn=same,o=site, is this end's "
         "own, so the policy takes the server for this host and denies it: each end needs a certificate of "
         "its own, and the server's subject is the name to ask for"},
        {"another name the policy denies", named, "cn=other,o=site", wire_text("cn=same,o=site") + other,
         other, ""},
        {"the local name", named, SIC_LOCAL_SIC_NAME, kLocal + kLocal, kLocal, ""},
        // The fixture's handle has no name of its own, and a policy that
        // takes deny when the server offers nothing else.
        {"no own name, a server named", handle, "cn=other,o=site", kLocal + kLocal, kLocal, ""},
        {"no own name, no server name", handle, nullptr, kLocal + kLocal, kLocal, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        AppReport report;
        ASSERT_EQ(
            sic_client_connect_eix(c.handle, env, &addr, port, c.wanted, "lea", client_app_handler, &report),
            0);
        // A server asked for under the local name finds no rule for it
        // either, and offers deny.
        EXPECT_EQ(serve({expect(kVersion + kLea), send(kVersion), expect(c.names), send(c.server),
                         send(be32(1) + wire_text("deny")), expect(wire_text("deny"))},
                        report),
                  "");
        EXPECT_EQ(report.calls, 1);
        EXPECT_EQ(report.error, 147);
        // Every deny reads the same but for the step's reason.
        EXPECT_EQ(report.message, "SIC Error for lea: Authentication error");
        EXPECT_EQ(report.step, c.step);
    }
    sic_destroy(named);
}

// A server that drips its bytes, hides a second text behind a NUL or
// announces names longer than any name: each ends the handshake with one
// report, and the dripping one within the deadline although every byte
// restarts the inactivity time-out, saying that the server stopped in the
// middle of the handshake.
TEST_F(ClientTest, AHostileServerFailsTheHandshake)
{
    sic__client_set_timeout(1000);
    const std::string inner = std::string("local_sic_name\0evil\0", 20);
    const std::string long_name = wire_text(std::string(256, 'x'));
    const std::string stopped = ": the peer did not go on with the secure channel's handshake in time";
    struct Case {
        const char *what;
        std::vector<Step> script;
        int error;
        std::string reason = ""; // the end of the step's reason, when it is checked
    } cases[] = {
        {"dripping its version", {expect(kVersion + kLea), drip(kVersion + long_name)}, 148, stopped},
        {"dripping its name", after_names({drip(long_name)}), 148, stopped},
        {"a NUL inside its name", after_names({send(be32(uint32_t(inner.size())) + inner)}), 149},
        {"a NUL inside an offered method",
         after_offer({send(be32(1) + be32(10) + std::string("none\0evil\0", 10))}), 113},
        {"a NUL inside the method an old server names",
         {expect(kVersion + kLea), send(be32(0)), send(be32(10) + std::string("none\0evil\0", 10))},
         113},
        {"a name of 2^31 - 1 bytes", after_names({send(be32(0x7FFFFFFF))}), 110},
        {"a name of -2^31 bytes", after_names({send(be32(0x80000000))}), 149},
        {"a method name of 2^31 - 1 bytes", after_offer({send(be32(1) + be32(0x7FFFFFFF))}), 113},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        AppReport report;
        ASSERT_EQ(connect(report), 0);
        // The bound only turns a hang into a failure; the deadline is 1 s.
        EXPECT_EQ(serve(tc.script, report, 8000), "");
        EXPECT_EQ(report.calls, 1);
        EXPECT_TRUE(report.with_conn);
        EXPECT_EQ(report.error, tc.error) << report.message;
        // The state it stopped in depends on how far the drip got.
        EXPECT_TRUE(report.step.size() >= tc.reason.size() &&
                    report.step.compare(report.step.size() - tc.reason.size(), tc.reason.size(), tc.reason) ==
                        0)
            << report.step;
    }
}

TEST_F(ClientTest, LogModeReadsOnlyEightHexDigitsAsAVersion)
{
    struct Case {
        std::string text;
        std::vector<Step> then;
        int error;
    } cases[] = {
        // A current version reached without names has no method: the end
        // handler reports the failure.
        {std::string("59000000\0", 9), {}, 147},
        // Not a version: the oldest protocol, whose method the server names.
        {std::string("5900000g\0", 9), {send(wire_text("none")), send(be32(1))}, 0},
        {std::string("590000000", 9), {send(wire_text("none")), send(be32(1))}, 0},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.text.substr(0, 8));
        AppReport report;
        ASSERT_EQ(connect(report, 1), 0);
        std::vector<Step> script = {expect(kVersion), send(be32(9) + tc.text)};
        script.insert(script.end(), tc.then.begin(), tc.then.end());
        EXPECT_EQ(serve(script, report), "");
        EXPECT_EQ(report.calls, 1);
        EXPECT_EQ(report.error, tc.error);
    }
}

TEST_F(ClientTest, AClosedPortAndASilentServer)
{
    // Closed: the one report comes without a connection.
    AppReport refused;
    uint16_t closed_port = 0;
    int gone = listen_loopback(&closed_port);
    close(gone);
    inx_addr_hvt addr{};
    xaddr_from_addr(htonl(INADDR_LOOPBACK), &addr);
    ASSERT_EQ(
        sic_client_connect_eix(handle, env, &addr, closed_port, nullptr, "lea", client_app_handler, &refused),
        0);
    ASSERT_TRUE(run_until([&] { return refused.calls > 0; }));
    run_turns(3);
    EXPECT_EQ(refused.calls, 1);
    EXPECT_FALSE(refused.with_conn);

    // Silent: the inactivity time-out, shortened here, ends it, and the
    // step says that the port never answered.
    sic__client_set_timeout(200);
    AppReport silent;
    ASSERT_EQ(connect(silent), 0);
    EXPECT_EQ(serve({expect(kVersion + kLea)}, silent), "");
    EXPECT_EQ(silent.calls, 1);
    EXPECT_EQ(silent.error, 148);
    EXPECT_EQ(silent.step, "sic_client_handler at version: the port accepted the connection but did not "
                           "answer the secure channel's handshake in time");
}

TEST_F(ClientTest, PortModes)
{
    struct Case {
        int force, mark, port, mode;
    } cases[] = {
        {0, 0, 40000, 1}, {0, 1, 40000, 1}, {1, 0, 40000, 2},
        {1, 1, 40000, 3}, {1, 1, 18184, 1}, {1, 0, 264, 1},
    };
    for (const Case &tc : cases) {
        sic_server_force_hvsicdemuxing(tc.force);
        sic_server_set_thread_is_hvsicdemuxer(tc.mark);
        EXPECT_EQ(hvsicdemux_get_mode(tc.port), tc.mode) << tc.force << tc.mark << " " << tc.port;
    }
    char buf[256];
    ASSERT_EQ(hvsicdemux_append_local_sic_vrid(buf), 0);
    EXPECT_STREQ(buf, "local_sic_name0");
    EXPECT_EQ(hvsicdemux_append_local_sic_vrid(nullptr), -1);
}

// In a demultiplexed port the wanted local server is named with its
// context, so that the demultiplexer finds it.
TEST_F(ClientTest, ADemultiplexedPortNamesTheLocalServerWithItsContext)
{
    sic_server_force_hvsicdemuxing(1);
    SicClientAttr *attr = sic_clientattr_init();
    ASSERT_NE(attr, nullptr);
    inx_addr_hvt addr{};
    xaddr_from_addr(htonl(INADDR_LOOPBACK), &addr);
    AppReport report;
    sic_clientattr_set_server_addr(attr, &addr);
    sic_clientattr_set_server_port(attr, port);
    sic_clientattr_set_sic_type(attr, "lea");
    sic_clientattr_set_env(attr, env);
    sic_clientattr_set_sic_handle(attr, handle);
    sic_clientattr_set_connhandler(attr, client_app_handler, &report);
    ASSERT_EQ(sic_client_connect_new(attr), 1);
    sic_clientattr_destroy(attr);
    EXPECT_EQ(
        serve({expect(kVersion + kLea), send(kVersion), expect(kLocal + wire_text("local_sic_name0")),
               send(kLocal), send(be32(1) + wire_text("none")), expect(wire_text("none")), send(be32(1))},
              report),
        "");
    EXPECT_EQ(report.calls, 1);
    EXPECT_EQ(report.error, 0);
}

TEST_F(ClientTest, NothingStartsForABadAddress)
{
    AppReport report;
    inx_addr_hvt none{};
    EXPECT_EQ(sic_client_connect_eix(handle, env, &none, port, nullptr, "lea", client_app_handler, &report),
              -1);
    EXPECT_EQ(
        sic_client_connect(handle, "no.such.host.invalid", 1, nullptr, "lea", client_app_handler, &report),
        -1);
    run_turns(2);
    EXPECT_EQ(report.calls, 0);
}

} // namespace
