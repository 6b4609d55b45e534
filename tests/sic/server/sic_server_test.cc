// The SIC server against clients scripted here on raw loopback sockets with
// their own encoder, and against the library's own client: the bytes the
// server answers at each step, the failures it records, the identity
// decision of a multi-identity server and the listener's life.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "sic/handle/sic_myaddr.h"
#include "sic/server/server_test_fixture.h"

namespace {

// A name conversion plugin that ignores its arguments and returns 2 on every call. The policy
// failure test registers it so that the current protocol's name conversion fails.
int fatal_plugin(FwConn *, const char *, const char *, char *, int, void *)
{
    return 2;
}

// A full handshake on one connection. The service goes out as the raw number 69, yet the report
// names it lea. Each talk waits for exactly the byte count given as its third argument.
TEST_F(ServerTest, CurrentProtocolPassesAndHandsOverTheConnection)
{
    start_single();
    int fd = connect_client();
    EXPECT_EQ(hex(talk(fd, kVersion, 4)), hex(kVersion));
    // The answer to the service, client name and empty wanted name is the server's own name
    // followed by the offered list of none and deny.
    const std::string names = wire_text(kServerName) + offered_none_deny();
    EXPECT_EQ(hex(talk(fd, be32(69) + wire_text("cn=c,o=x") + wire_text(""), names.size())), hex(names));
    // Choosing none is answered with be32(1), after which the server hands the connection to the
    // handler exactly once.
    EXPECT_EQ(hex(talk(fd, wire_text("none"), 4)), hex(be32(1)));
    // ASSERT rather than EXPECT, so a handler that never ran stops the test before the report's
    // fields are read.
    ASSERT_TRUE(wait_report(report));
    EXPECT_EQ(report.calls, 1);
    EXPECT_EQ(report.error, 0);
    EXPECT_EQ(report.service, "lea");
    EXPECT_EQ(report.ctx_id, 7);
}

// What the server answers to each first message.
TEST_F(ServerTest, AnswersTheClientsFirstMessages)
{
    start_single();
    // Every row opens its own connection against the one running server, so a row's half-done
    // handshake cannot reach the next row. The answer of the three hello rows starts with the
    // version echo, since version and names go out in one write.
    struct Row {
        const char *what;
        std::string sent;
        std::string answer;
    } rows[] = {
        {"a newer version is answered with the server's", be32(0x60000000), kVersion},
        {"the wanted local name is answered with it", hello("cn=c", "local_sic_name"),
         kVersion + wire_text("local_sic_name") + offered_none_deny()},
        {"a wanted DN gets the own name", hello("cn=c", "cn=server,o=x"),
         kVersion + wire_text(kServerName) + offered_none_deny()},
        {"a client before server names sends none", be32(0x50000000) + kLea + wire_text("cn=c"),
         kVersion + wire_text(kServerName) + offered_none_deny()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        int fd = connect_client();
        EXPECT_EQ(hex(talk(fd, row.sent, row.answer.size())), hex(row.answer));
    }
}

// Only the low byte of the service counts: 0x105 & 0xff is 5, so both values are taken as the same
// service and must be reported as mgmt_install.
TEST_F(ServerTest, OnlyTheLowByteOfTheServiceCounts)
{
    start_single();
    for (uint32_t service : {0x105u, 5u}) {
        Report r;
        // Each turn points the server's reports at a fresh Report, so wait_report on r cannot be
        // met by the previous turn's call.
        server->opaque = &r;
        int fd = connect_client();
        const std::string answer = kVersion + wire_text(kServerName) + offered_none_deny();
        EXPECT_EQ(hex(talk(fd, hello("cn=c", "", service), answer.size())), hex(answer));
        EXPECT_EQ(hex(talk(fd, wire_text("none"), 4)), hex(be32(1)));
        ASSERT_TRUE(wait_report(r));
        EXPECT_EQ(r.service, "mgmt_install");
    }
}

// Each failure is recorded once, reported to the connection handler, and
// ends the connection.
TEST_F(ServerTest, RecordsEachFailureAndEndsTheConnection)
{
    start_single();
    const std::string upto_list = hello("cn=c", "");
    // Each message is sent whole, without reading the answers, and must end in one report with the
    // row's error and a closed socket. Every malformed name (zero length, a length over the limit,
    // no closing NUL, a NUL inside) gives 149, and a length alone such as be32(258) is refused
    // before any name bytes follow. An empty choice and a NUL inside the choice give 130, an
    // unknown or unoffered choice gives 143, and deny gives 147.
    struct Row {
        const char *what;
        std::string sent;
        int error;
    } rows[] = {
        {"version 0", be32(0), 133},
        {"unknown service", kVersion + be32(0) + wire_text("cn=c") + wire_text(""), 135},
        {"empty client name", kVersion + kLea + be32(0), 149},
        {"client name too long", kVersion + kLea + be32(258), 149},
        {"client name without NUL", kVersion + kLea + be32(3) + "abc", 149},
        {"wanted name too long", kVersion + kLea + wire_text("cn=c") + be32(300), 149},
        {"a NUL inside the client name", kVersion + kLea + be32(9) + std::string("cn=c\0evl\0", 9), 149},
        {"a NUL inside the wanted name",
         kVersion + kLea + wire_text("cn=c") + be32(9) + std::string("cn=s\0evl\0", 9), 149},
        {"a NUL inside the choice", upto_list + be32(10) + std::string("none\0evil\0", 10), 130},
        {"a registered choice not offered", upto_list + wire_text("spare"), 143},
        {"an unknown choice", upto_list + wire_text("sslca"), 143},
        {"an empty choice", upto_list + be32(0), 130},
        {"deny chosen", upto_list + wire_text("deny"), 147},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Report r;
        server->opaque = &r;
        int fd = connect_client();
        write_all(fd, row.sent);
        ASSERT_TRUE(wait_report(r));
        EXPECT_EQ(r.calls, 1);
        // The handler's message is printed beside a wrong error, so the failing row shows its
        // reason.
        EXPECT_EQ(r.error, row.error) << r.message;
        EXPECT_TRUE(closed(fd));
    }
}

// A client that breaks off or sends what the state does not take: the
// report names the handshake's step and why, beside the unchanged error.
TEST_F(ServerTest, AClientThatBreaksOffIsNamedWithTheServersStep)
{
    start_single();
    const std::string upto_list = hello("cn=c", "");
    const std::string list_answer = kVersion + wire_text(kServerName) + offered_none_deny();
    // close half-closes the client's sending side; reset aborts the socket; stay keeps it open, so
    // that only the server's refusal ends the handshake.
    enum class End { close, reset, stay };
    struct Row {
        const char *what;
        std::string sent;
        size_t answer; // bytes the server answers before the client ends
        End end;
        int error;
        const char *step;
    } rows[] = {
        {"closes after the version", kVersion, 4, End::close, 147,
         "sic_server_handler at service: peer closed the connection"},
        {"closes inside the client name", kVersion + kLea + be32(10) + "cn=", 4, End::close, 147,
         "sic_server_handler at client name: peer closed the connection"},
        {"resets before its choice", upto_list, list_answer.size(), End::reset, 147,
         "fwd_negotiate_auth_method at choice length: connection reset by peer"},
        {"a client name length out of bounds", kVersion + kLea + be32(0xffffffff), 4, End::stay, 149,
         "sic_server_handler at client name length: the client name length was refused"},
        {"a choice it was not offered", upto_list + wire_text("spare"), list_answer.size(), End::stay, 143,
         "fwd_negotiate_auth_method at choice: the choice was refused"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Report r;
        server->opaque = &r;
        int fd = connect_client();
        // Only the count of answer bytes is checked here; the bytes themselves are covered by the
        // tests above.
        EXPECT_EQ(talk(fd, row.sent, row.answer).size(), row.answer);
        if (row.end == End::close) {
            // SHUT_WR sends end-of-stream while the socket stays readable, which the server
            // reports as the peer having closed.
            shutdown(fd, SHUT_WR);
        } else if (row.end == End::reset) {
            // Lingering with a zero time makes close abort the connection with a reset, which the
            // server reports as a reset by the peer.
            const linger abort_on_close{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
            close(fd);
            // The descriptor is already closed, so its entry in clients is set to -1.
            clients.back() = -1;
        }
        ASSERT_TRUE(wait_report(r));
        EXPECT_EQ(r.error, row.error) << r.message;
        // The step text is compared exactly: the function, the handshake field being read, and the
        // cause.
        EXPECT_EQ(r.step, row.step);
    }
}

// A client that sends nothing, or one byte now and then, which restarts
// the inactivity time-out each time: the handshake's deadline still ends
// it, and the step's reason says whether any of the handshake came.
TEST_F(ServerTest, ASilentOrDrippingClientIsCutOffAtTheDeadline)
{
    // The 1 s deadline is set before start_single, so the server's connections take it.
    sic__server_set_timeout(1000);
    start_single();
    const struct {
        const char *what;
        std::string bytes; // dripped one a time
        std::string step;  // the step's end: no state runs before the first byte
    } rows[] = {
        {"silent", "", "the peer connected but sent nothing of the secure channel's handshake in time"},
        // The state it stops in depends on how far the drip got.
        {"dripping", hello("cn=c", std::string(200, 'x')),
         ": the peer did not go on with the secure channel's handshake in time"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // The fixture's report is cleared for each row, so run_until waits for this connection's
        // call and not the silent row's.
        report = Report{};
        const int fd = connect_client();
        size_t sent = 0;
        // next starts at now, so the first byte goes out at once.
        auto next = std::chrono::steady_clock::now();
        // The bound only turns a hang into a failure; the deadline is 1 s.
        ASSERT_TRUE(run_until(
            [&] {
                // One byte every 100 ms. The dripping message holds over 200 bytes, so it would
                // need more than 20 s, far past the 1 s deadline, although every byte restarts the
                // inactivity time-out.
                if (sent < row.bytes.size() && std::chrono::steady_clock::now() >= next) {
                    write_all(fd, row.bytes.substr(sent++, 1));
                    next = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
                }
                // The wait ends on the handler's first call; run_until's 8000 bound only turns a
                // hang into a failure.
                return report.calls > 0;
            },
            8000));
        // Both rows end with 148, whichever step the deadline hit.
        EXPECT_EQ(report.error, 148) << report.message;
        // This checks that the step ends with the row's text. The silent row's text is the whole
        // reason, while the dripping row's step begins with a state that varies.
        EXPECT_TRUE(report.step.size() >= row.step.size() &&
                    report.step.compare(report.step.size() - row.step.size(), row.step.size(), row.step) == 0)
            << report.step;
        EXPECT_TRUE(closed(fd));
    }
}

// The old version is answered with the current one. The service is then answered with a four-byte
// length and the server's address. The client's own length-prefixed address is answered with the
// single method none and be32(1), with no name exchange.
TEST_F(ServerTest, OldClientsGetTheAddressExchangeAndOneMethod)
{
    start_single();
    int fd = connect_client();
    EXPECT_EQ(hex(talk(fd, be32(0x41000000), 4)), hex(kVersion));
    EXPECT_EQ(hex(talk(fd, kLea, 8)), "000000047f000002");
    const std::string method = wire_text("none") + be32(1);
    EXPECT_EQ(hex(talk(fd, be32(4) + std::string("\x7f\x00\x00\x01", 4), method.size())), hex(method));
    ASSERT_TRUE(wait_report(report));
    EXPECT_EQ(report.error, 0);
}

TEST_F(ServerTest, LogServerAnswersOldClientsWithATextVersion)
{
    // start_single(true) starts the variant that answers old clients with a length-prefixed text
    // version instead of the four-byte number.
    start_single(true);
    int fd = connect_client();
    // 13 bytes awaited: the four-byte length 9, then nine text bytes ending in NUL.
    EXPECT_EQ(hex(talk(fd, be32(0x41000000), 13)), hex(be32(9) + std::string("59000000\0", 9)));
}

// A policy that cannot answer names the peer and service under 136, with
// 19 tabs in the current protocol (a name conversion fails) and 18 in the
// old one (every address draws "deny").
TEST_F(ServerTest, PolicyFailureRecordsTheTextOfItsProtocol)
{
    start_single();
    struct Row {
        std::string sent;
        int tabs;
    } rows[] = {
        {hello("cn=c", ""), 19},
        {be32(0x41000000) + kLea + be32(4) + std::string("\x7f\x00\x00\x01", 4), 18},
    };
    // The rows run in order. The 19-tab row fails through the plugin, and the 18-tab row through a
    // policy whose only inbound rule is deny.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tabs);
        if (row.tabs == 19) {
            ASSERT_NE(sicnames_conversion_plugins_add(handle, fatal_plugin, nullptr), nullptr);
        } else {
            ASSERT_EQ(PM_policy_delete_rules(sic_get_policy(handle)), 0);
            add_rule(handle, PM_INBOUND, {"deny"});
        }
        Report r;
        server->opaque = &r;
        int fd = connect_client();
        write_all(fd, row.sent);
        ASSERT_TRUE(wait_report(r));
        EXPECT_EQ(r.error, 136);
        // The tab count is the only part of the message that differs between the two protocols.
        const std::string expected = "Server could not find authentication method " +
                                     std::string(size_t(row.tabs), '\t') + "for service lea.";
        EXPECT_NE(r.message.find(expected), std::string::npos) << r.message;
    }
}

// A setting outside 35 to 120 seconds, or no number, gives 35 s with a
// line that says so; no setting gives 35 s quietly.
TEST_F(ServerTest, TimeoutComesFromTheSettingWithin35To120Seconds)
{
    struct Row {
        const char *seconds;
        int ms;
        bool refused;
    } rows[] = {
        {"34", 35000, true},
        {"35", 35000, false},
        {"120", 120000, false},
        {"121", 35000, true},
        {"60", 60000, false},
        // 4295003000 ms wraps to 35704 in 32 bits, which would pass.
        {"4295003", 35000, true},
        {"", 35000, false},
        {"abc", 35000, true},
        {"-40", 35000, true},
        {"40x", 35000, true},
    };
    // Each row writes the setting, then drops both the cached registry values and the server's
    // stored time-out, so sic__server_timeout reads the new setting instead of an earlier row's
    // result.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.seconds);
        ASSERT_EQ(SetSicServerTimeout(row.seconds), 0);
        reset_reg_sic_cache();
        sic__server_reset_timeout();
        // Lines is set up just before the read, so has() is checked against what this row's read
        // logged.
        Lines lines;
        EXPECT_EQ(sic__server_timeout(), row.ms);
        // The line is matched verbatim, two spaces included; it must appear only for the refused
        // rows, and not for the empty setting.
        EXPECT_EQ(lines.has("sic_new_conn: Could not  use SIC_SERVER_REGISTRY_TIMEOUT"), row.refused);
    }
}

// With the setting at 90 s, a connection of the plain server takes 90000 ms while the log server's
// takes 60000 ms.
TEST_F(ServerTest, ConnectionsTakeTheirTimeout)
{
    ASSERT_EQ(SetSicServerTimeout("90"), 0);
    reset_reg_sic_cache();
    start_single();
    SicServer *log = sic_server_log_e(handle, env, 0, app_handler, &report);
    ASSERT_NE(log, nullptr);
    for (SicServer *s : {server, log}) {
        int sv[2];
        // tcp_pair gives a connected pair: sv[0] becomes the server side of the connection, and
        // sv[1] goes into clients with the fixture's other sockets.
        ASSERT_TRUE(tcp_pair(sv));
        clients.push_back(sv[1]);
        FwConn *conn = sic_new_conn(sv[0], s);
        ASSERT_NE(conn, nullptr);
        EXPECT_EQ(conn->timeout, s == log ? 60000 : 90000);
    }
    // The log server is stopped here because this test created it.
    sic_stop_server(log);
}

// The context number after the local name prefix must be decimal digits only and fit in an int:
// 2147483647 passes, while 2147483648, an empty number, a sign, a space, a trailing letter, a
// prefix not at the start and null are refused with -1. ctx starts at 0 and must still read 0
// after every refusal.
TEST_F(ServerTest, LocalNameContextNumberIsDigitsOnly)
{
    struct Row {
        const char *name;
        int rc;
        int ctx;
    } rows[] = {
        {"local_sic_name12", 0, 12},
        {"local_sic_name0", 0, 0},
        {"local_sic_name2147483647", 0, 2147483647},
        {"local_sic_name2147483648", -1, 0},
        {"local_sic_name99999999999999999999", -1, 0},
        {"local_sic_name", -1, 0},
        {"local_sic_name+1", -1, 0},
        {"local_sic_name-1", -1, 0},
        {"local_sic_name 1", -1, 0},
        {"local_sic_name1x", -1, 0},
        {"cn=local_sic_name1", -1, 0},
        {nullptr, -1, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name ? row.name : "null");
        int ctx = 0;
        EXPECT_EQ(sic_server_get_ctxid_from_local_sicname(row.name, &ctx), row.rc);
        EXPECT_EQ(ctx, row.ctx);
    }
}

// A server needs exactly one form. A null handle fails with a logged parameter error. An attribute
// set carrying both a handle and multi-identity callbacks is refused by sic_server_init as well.
TEST_F(ServerTest, CreationTakesExactlyOneForm)
{
    Lines lines;
    EXPECT_EQ(sic_server_e(nullptr, env, 0, app_handler, nullptr), nullptr);
    EXPECT_TRUE(lines.has("sic_server_addrbind_internal: Parameters error"));
    SicServerAttr *attr = sic_serverattr_init();
    ASSERT_NE(attr, nullptr);
    sic_serverattr_set_sic_handle(attr, handle);
    sic_serverattr_set_multid_cb(
        attr, SIC_CTX_ACCEPT, [](SicConnInfo *, int *) { return 0; },
        [](int, SicHandle **, void *) { return 0; });
    EXPECT_EQ(sic_server_init(attr), nullptr);
    sic_serverattr_destroy(attr);
}

TEST_F(ServerTest, StopClosesTheListenerAndSucceeds)
{
    start_single();
    // The port is read before stopping, while the listener still exists.
    const uint16_t p = port();
    EXPECT_EQ(sic_server_stop(server), 0);
    EXPECT_EQ(sic_server_get_socket(server), -1);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // p goes into sin_port as port() returns it.
    sin.sin_port = p;
    // After the stop, nothing listens on that port, so connect fails.
    EXPECT_NE(connect(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin), 0);
    close(fd);
    // A second stop on a stopped server still returns 0; only a null server gives -1.
    EXPECT_EQ(sic_server_stop(server), 0);
    EXPECT_EQ(sic_server_stop(nullptr), -1);
}

// Out of descriptors, the server pauses accepting and keeps its listener;
// the waiting client is served once descriptors are back.
TEST_F(ServerTest, AcceptBacksOffWhenDescriptorsRunOut)
{
    start_single();
    const int listener = sic_server_get_socket(server);
    // The client connects before descriptors run out, so it waits in the listener's queue.
    int fd = connect_client();
    const int spare = open("/dev/null", O_RDONLY);
    ASSERT_GE(spare, 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    {
        // A low limit makes running out quick; the filler goes first, then
        // the limit is given back.
        rlimit low = saved;
        // The limit is lowered to at most 512, so dup reaches the limit quickly.
        low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 512);
        setrlimit(RLIMIT_NOFILE, &low);
        std::vector<int> filler;
        // spare is duplicated until dup fails, using up every descriptor the process may still
        // open.
        for (int d; (d = dup(spare)) >= 0;)
            filler.push_back(d);
        // errno is saved at once, since later calls may overwrite it.
        const int err = errno;
        // The server gets three turns while no descriptor is free; its listener must stay in
        // place.
        run_turns(3);
        for (int d : filler)
            close(d);
        setrlimit(RLIMIT_NOFILE, &saved);
        EXPECT_EQ(err, EMFILE);
    }
    close(spare);
    // The listener is the same descriptor as before the shortage, and the queued client is then
    // served its version.
    EXPECT_EQ(sic_server_get_socket(server), listener);
    EXPECT_EQ(hex(talk(fd, kVersion, 4)), hex(kVersion));
}

// The fakes of a multi-identity server's embedding layer.
struct Decision {
    int fail = 0;
    int ctx_id = 3;
    int calls = 0;
    std::string client, wanted;
    SicHandle *handle = nullptr;
};
Decision *decision;

// Counts the call, records the client name and the wanted name as known at this point, names
// ctx_id, and returns the configured failure (0 to go on).
int decide_as_told(SicConnInfo *info, int *ctx_id)
{
    decision->calls++;
    char *name = nullptr;
    sic_conn_info_get_client_sic_name(info, &name);
    // A name not yet known is stored as an empty string, which the rows compare with "".
    decision->client = name ? name : "";
    sic_conn_info_get_server_sic_name(info, &name);
    decision->wanted = name ? name : "";
    *ctx_id = decision->ctx_id;
    return decision->fail;
}

// Yields the handle only for the context the decision named; any other number gets null and 171.
int decided_handle(int ctx_id, SicHandle **out, void *)
{
    *out = ctx_id == decision->ctx_id ? decision->handle : nullptr;
    return *out ? 0 : 171;
}

// At SIC_CTX_ACCEPT the decision has already run once the version is answered, before any name
// arrived. At the two name points it runs later and sees the client name, or the client name and
// the wanted name. Every row ends with context 3 and exactly one decision.
TEST_F(ServerTest, MultiIdentityServerDecidesAtItsPoint)
{
    struct Row {
        int point;
        int calls_after_version;
        const char *client;
        const char *wanted;
    } rows[] = {
        {SIC_CTX_ACCEPT, 1, "", ""},
        {SIC_CTX_CLIENT_SIC_NAME, 0, "cn=c", ""},
        {SIC_CTX_SERVER_SIC_NAME, 0, "cn=c", "cn=server,o=x"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.point);
        Decision d;
        d.handle = handle;
        decision = &d;
        Report r;
        SicServer *multi = sic_mult_identity_server_addrbind(env, INADDR_LOOPBACK, 0, app_handler, row.point,
                                                             decide_as_told, decided_handle, &r);
        ASSERT_NE(multi, nullptr);
        // The multi-identity server is swapped into server, so connect_client reaches it; the swap
        // back at the end returns the fixture's own server.
        std::swap(server, multi);
        int fd = connect_client();
        EXPECT_EQ(hex(talk(fd, kVersion, 4)), hex(kVersion));
        EXPECT_EQ(d.calls, row.calls_after_version);
        const std::string answer = wire_text(kServerName) + offered_none_deny();
        // The version has already been exchanged, so only the service and the two names follow.
        EXPECT_EQ(hex(talk(fd, kLea + wire_text("cn=c") + wire_text("cn=server,o=x"), answer.size())),
                  hex(answer));
        EXPECT_EQ(hex(talk(fd, wire_text("none"), 4)), hex(be32(1)));
        ASSERT_TRUE(wait_report(r));
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r.ctx_id, 3);
        EXPECT_EQ(d.calls, 1);
        EXPECT_EQ(d.client, row.client);
        EXPECT_EQ(d.wanted, row.wanted);
        std::swap(server, multi);
        close(fd);
        // After the client closes, the server gets a few turns before this row's server is
        // stopped.
        run_turns(3);
        sic_stop_server(multi);
    }
}

TEST_F(ServerTest, FailedDecisionAtAcceptRecordsItsNumberAndCloses)
{
    // Row 1 fails in the decision itself with 170. Row 2's decision succeeds, but no handle is
    // given for its context, so the handle callback's 171 is recorded.
    for (int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        Decision d;
        d.handle = handle;
        // The decision itself fails, or names a context without a handle.
        if (failing == 1)
            d.fail = 170;
        decision = &d;
        Report r;
        SicServer *multi = sic_mult_identity_server_addrbind(
            env, INADDR_LOOPBACK, 0, app_handler, SIC_CTX_ACCEPT, decide_as_told,
            failing == 1 ? decided_handle : [](int, SicHandle **, void *) { return 171; }, &r);
        ASSERT_NE(multi, nullptr);
        std::swap(server, multi);
        int fd = connect_client();
        // The client sends nothing, since at the accept point the decision runs before any
        // handshake byte, and the report alone shows its number.
        ASSERT_TRUE(wait_report(r));
        EXPECT_EQ(r.error, failing == 1 ? 170 : 171);
        EXPECT_TRUE(closed(fd));
        std::swap(server, multi);
        sic_stop_server(multi);
    }
}

// The copy must keep the settings, take handle, policy and an address list from the given
// identity, and start its listener sockets, origin, back-off, trigger state and reference count
// anew.
TEST_F(ServerTest, AnIdentityCopyKeepsTheSettingsAndStartsItsOwnState)
{
    // Every field of the server copied from holds a value of its own, so a
    // field the copy forgets or takes from a neighbour shows.
    int opaque = 0, datum = 0;
    SicServer from{};
    from.kind = 7;
    from.env = env;
    from.port = 4711;
    from.log_server = 1;
    from.handler = app_handler;
    from.opaque = &opaque;
    from.sock = 41;
    from.uds_sock = 42;
    from.stopped = 1;
    from.dont_send_my_addrs = 1;
    from.bind_addr.ipv4 = htonl(INADDR_LOOPBACK);
    from.bind_addr.type = XADDR_IPV4;
    from.decision_point = SIC_CTX_SERVER_SIC_NAME;
    from.decision_cb = decide_as_told;
    from.handle_cb = decided_handle;
    from.ctx_id = 9;
    // origin points at the server itself, so a copy that kept it would show a non-null value.
    from.origin = &from;
    from.backing_off = 1;
    from.migration = 1;
    from.migration_stage = 2;
    from.migration_handler = [](void *, SicConnInfo *, SicServer **) { return 0; };
    from.migration_datum = &datum;
    from.migration_trigger = 5;
    from.migration_trigger_state = SIC_MIGR_TRIGGER_SET;
    from.demux_mode = 3;
    from.refcount = 6;

    SicServer *copy = sic__server_copy(&from, handle, "copy test");
    ASSERT_NE(copy, nullptr);
    // Kept as the server has them.
    EXPECT_EQ(copy->kind, 7);
    EXPECT_EQ(copy->env, env);
    EXPECT_EQ(copy->port, 4711);
    EXPECT_EQ(copy->log_server, 1);
    EXPECT_EQ(copy->handler, from.handler);
    EXPECT_EQ(copy->opaque, &opaque);
    EXPECT_EQ(copy->stopped, 1);
    EXPECT_EQ(copy->dont_send_my_addrs, 1);
    EXPECT_EQ(copy->bind_addr.type, XADDR_IPV4);
    EXPECT_EQ(copy->bind_addr.ipv4, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(copy->decision_point, SIC_CTX_SERVER_SIC_NAME);
    EXPECT_EQ(copy->decision_cb, from.decision_cb);
    EXPECT_EQ(copy->handle_cb, from.handle_cb);
    EXPECT_EQ(copy->ctx_id, 9);
    EXPECT_EQ(copy->migration, 1);
    EXPECT_EQ(copy->migration_stage, 2);
    EXPECT_EQ(copy->migration_handler, from.migration_handler);
    EXPECT_EQ(copy->migration_datum, &datum);
    EXPECT_EQ(copy->migration_trigger, 5);
    EXPECT_EQ(copy->demux_mode, 3);
    // The identity's own, or nothing yet.
    EXPECT_EQ(copy->handle, handle);
    EXPECT_NE(copy->myaddr, nullptr);
    EXPECT_EQ(copy->policy, sic_get_policy(handle));
    EXPECT_EQ(copy->sock, -1);
    EXPECT_EQ(copy->uds_sock, -1);
    EXPECT_EQ(copy->origin, nullptr);
    EXPECT_EQ(copy->backing_off, 0);
    EXPECT_EQ(copy->migration_trigger_state, SIC_MIGR_TRIGGER_NONE);
    EXPECT_EQ(copy->refcount.load(), 1);
    // Copying leaves the source's count untouched at 6.
    EXPECT_EQ(from.refcount.load(), 6);
    // The test releases what the copy was checked to hold: its address list, then the copy itself.
    sic_free_myaddr(copy->myaddr);
    free(copy);
}

// The library's own client against the server, with one method per row on both sides. deny fails
// on both ends with 147, and local uses the method set up in the temporary directory.
TEST_F(ServerTest, LibraryClientAgainstServer)
{
    TempDir dir;
    add_local(dir);
    start_single();
    struct Row {
        const char *method;
        int client_error;
        int server_error;
    } rows[] = {{"none", 0, 0}, {"deny", 147, 147}, {"local", 0, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.method);
        SicHandle *client = sic_init(nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        ASSERT_NE(client, nullptr);
        // The client's handler is chosen by method name, and only local gets client_local as its
        // datum.
        ASSERT_EQ(sic_add_auth_handler(client, row.method, auth_none_srv_handler,
                                       strcmp(row.method, "none") == 0   ? auth_none_clnt_handler
                                       : strcmp(row.method, "deny") == 0 ? auth_deny_clnt_handler
                                                                         : auth_local_clnt_handler,
                                       nullptr, strcmp(row.method, "local") == 0 ? client_local : nullptr),
                  0);
        add_rule(client, PM_OUTBOUND, {row.method});
        // The server's rules are cleared, so the row's method is its only inbound rule.
        PM_policy_delete_rules(sic_get_policy(handle));
        add_rule(handle, PM_INBOUND, {row.method});
        Report &r = report;
        r = Report{};
        ClientReport &c = client_report;
        c = ClientReport{};
        ASSERT_EQ(sic_client_connect_ei(client, env, htonl(INADDR_LOOPBACK), port(), nullptr, "lea",
                                        client_handler, &c),
                  0);
        // Both handlers must have run, the client's and the server's, before their results are
        // checked.
        ASSERT_TRUE(run_until([&] { return c.calls > 0 && r.calls > 0; }));
        EXPECT_EQ(c.calls, 1);
        EXPECT_TRUE(c.with_conn);
        EXPECT_EQ(c.error, row.client_error);
        EXPECT_EQ(r.calls, 1);
        EXPECT_EQ(r.error, row.server_error);
        // A few more turns let the rest of the connection's events finish before the client handle
        // is destroyed.
        run_turns(5);
        sic_destroy(client);
    }
}

} // namespace
