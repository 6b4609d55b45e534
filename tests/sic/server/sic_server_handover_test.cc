// Servers on a demultiplexed port, within one process: a receiver takes
// handed-over connections off its Unix-domain sockets and finishes their
// handshake, and a demultiplexer that cannot hand a connection over ends it.
#include <unistd.h>

#include "sic/handover/sic_handover.h"
#include "sic/server/server_test_fixture.h"

namespace {

// The client's bytes the demultiplexer consumed, as its record holds them.
struct Tuple {
    // The handshake state in which the demultiplexer consumed the bytes, one of the SICS_ values.
    int state;
    std::string data;
};

// Builds the record of a current-protocol client that sent its version, the service and both
// names; each name is sent with its terminating NUL, so "cn=c,o=x" is 9 bytes and its length field
// is be32(9).
std::vector<Tuple> recorded(const std::string &client, const std::string &wanted)
{
    // Reading size()+1 bytes from c_str() keeps the terminating NUL in the copy.
    const std::string c(client.c_str(), client.size() + 1);
    const std::string w(wanted.c_str(), wanted.size() + 1);
    // The state right after the version carries no bytes of its own.
    return {{SICS_VERSION, kVersion}, {SICS_AFTER_VERSION, ""},
            {SICS_SERVICE, kLea},     {SICS_CLIENT_NAME_LEN, be32(uint32_t(c.size()))},
            {SICS_CLIENT_NAME, c},    {SICS_WANTED_NAME_LEN, be32(uint32_t(w.size()))},
            {SICS_WANTED_NAME, w}};
}

// An empty own name leaves the handle nameless, so a receiver made with it cannot open its
// Unix-domain socket yet.
const char *no_name(void *)
{
    return "";
}

// Global because the name callback gets only an unused opaque pointer.
std::string late_name;

const char *named_late(void *)
{
    return late_name.c_str();
}

class HandoverTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // Forced for every server made in the test; cleared again in TearDown.
        sic_server_force_hvsicdemuxing(1);
        // The port only names the Unix-domain sockets; nothing listens on it over TCP.
        port_ = free_port();
    }
    void TearDown() override
    {
        ServerTest::TearDown();
        // After the base TearDown has stopped the server, the process-wide flags and the list of
        // servers waiting for a name are reset for the next test.
        sic_server_set_thread_is_hvsicdemuxer(0);
        sic_server_force_hvsicdemuxing(0);
        hvsicdemux_clear_list();
    }

    SicServer *make_receiver(SicHandle *h)
    {
        // With this thread not a demultiplexer, the server made is a receiver.
        sic_server_set_thread_is_hvsicdemuxer(0);
        return sic_server_e(h, env, port_, app_handler, &report);
    }

    // Hands the descriptor with the tuples to the process serving sic_name
    // on the port.
    int hand_over(int fd, const std::vector<Tuple> &tuples, const char *sic_name)
    {
        SicHvsicdemuxMsg *msg = sic_hvsicdemux_uds_msg_data_init();
        for (const Tuple &t : tuples)
            EXPECT_EQ(sic_hvsicdemux_add_tuple(msg, t.state, int(t.data.size()), t.data.data()), 0);
        // Only the port is filled in; the migration finds the receiver's socket from it and
        // sic_name.
        SicServer target = {};
        target.port = uint16_t(port_);
        const int rc = sic_server_hvsicdemux_migration(fd, &target, msg, sic_name);
        sic_hvsicdemux_uds_free(&msg);
        return rc;
    }

    // A TCP connection whose server end is handed over: the client's end.
    int handed_over_client(const std::vector<Tuple> &tuples, const char *sic_name)
    {
        int sv[2] = {-1, -1};
        EXPECT_TRUE(tcp_pair(sv));
        // The test's own copy of the server end is then closed, so once handed over, the
        // connection is held only by the receiver.
        EXPECT_EQ(hand_over(sv[0], tuples, sic_name), 0);
        close(sv[0]);
        // Kept so TearDown closes the client end.
        clients.push_back(sv[1]);
        return sv[1];
    }

    int port_ = 0;
};

TEST_F(HandoverTest, ReceiverFinishesTheHandshakeWithoutAnsweringTheVersionAgain)
{
    server = make_receiver(handle);
    ASSERT_NE(server, nullptr);
    // A handle that already has its name opens the receiver's socket at creation.
    EXPECT_GE(server->uds_sock, 0);
    // Named after the own name, and after the local name when the client
    // wanted none.
    for (const char *target : {kServerName, "local_sic_name0"}) {
        SCOPED_TRACE(target);
        Report r;
        // A report per target keeps the two handshakes' counts apart.
        server->opaque = &r;
        const int fd = handed_over_client(recorded("cn=c,o=x", ""), target);
        // The receiver starts at the server name; the version was answered before the handover.
        const std::string names = wire_text(kServerName) + offered_none_deny();
        EXPECT_EQ(hex(collect(fd, names.size())), hex(names));
        // be32(1) tells the client "none" was accepted.
        EXPECT_EQ(hex(talk(fd, wire_text("none"), 4)), hex(be32(1)));
        ASSERT_TRUE(wait_report(r));
        EXPECT_EQ(r.calls, 1);
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r.service, "lea");
    }
}

// Every record the handshake cannot take ends the connection.
TEST_F(HandoverTest, RefusesRecordsTheHandshakeCannotTake)
{
    server = make_receiver(handle);
    ASSERT_NE(server, nullptr);
    std::vector<Tuple> full = recorded("cn=c,o=x", "");
    std::vector<Tuple> short_version = full;
    // One byte where the version takes four.
    short_version[0].data = "\x59";
    std::vector<Tuple> long_name_len = full;
    // Announces 4 bytes while the name record holds 9.
    long_name_len[3].data = be32(4);
    // A client before server names gets the own name after its own.
    std::vector<Tuple> past_the_names(full.begin(), full.begin() + 5);
    past_the_names[0].data = be32(0x50000000);
    // An empty negotiation tuple after the client name.
    past_the_names.push_back({SICS_NEGOTIATE, ""});
    struct Row {
        const char *what;
        std::vector<Tuple> tuples;
        const char *line;
    } rows[] = {
        {"a record that starts at the service",
         {{SICS_SERVICE, kLea}},
         "sic_server_hvsicdemux_uds_handler: state mahcine mismatch"},
        {"a version shorter than 4 bytes", short_version, "cannot replay state 1 with 1 bytes of input"},
        {"a name of another length than announced", long_name_len, "cannot replay state 11 with 9 bytes"},
        {"a tuple after the names", past_the_names, "cannot replay state 4 with 0 bytes"},
        {"an empty record", {}, "sic_server_hvsicdemux_uds_handler: handle_error"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Collects log lines for this row only.
        Lines lines;
        Report r;
        server->opaque = &r;
        const int fd = handed_over_client(row.tuples, kServerName);
        ASSERT_TRUE(wait_report(r));
        EXPECT_NE(r.error, 0);
        EXPECT_TRUE(closed(fd));
        EXPECT_TRUE(lines.has(row.line));
        EXPECT_TRUE(lines.has("sic_server_hvsicdemux_uds_handler: handle_error"));
    }
}

TEST_F(HandoverTest, ReceiverWaitsForItsNameAndOpensItsSocketThen)
{
    // The pid keeps the name, and so the socket name, apart from other processes running the test.
    late_name = "cn=late," + std::to_string(getpid());
    SicHandle *nameless = sic_init(no_name, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(nameless, nullptr);
    server = make_receiver(nameless);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->uds_sock, -1);
    // Zero: the nameless receiver is on the list of servers waiting for a name.
    EXPECT_EQ(hvsicdemux_is_port_list_empty(), 0);
    int sv[2];
    ASSERT_TRUE(tcp_pair(sv));
    // Fails with -1: no socket is open under that name yet.
    EXPECT_EQ(hand_over(sv[0], recorded("cn=c,o=x", ""), late_name.c_str()), -1);

    ASSERT_EQ(sic_set_my_sic_name(nameless, named_late), 0);
    // Returns 1 once the socket is opened, and the waiting list empties.
    EXPECT_EQ(sic_server_hvsicdemux_open_uds_using_sic_name(nameless, sic_server_hvsicdemux_uds_handler), 1);
    EXPECT_EQ(hvsicdemux_is_port_list_empty(), 1);
    EXPECT_GE(server->uds_sock, 0);
    // The same server end handed over again, with a record starting at the service, which the
    // receiver refuses: its handler is told and the client closed.
    EXPECT_EQ(hand_over(sv[0], {{SICS_SERVICE, kLea}}, late_name.c_str()), 0);
    close(sv[0]);
    ASSERT_TRUE(wait_report(report));
    EXPECT_TRUE(closed(sv[1]));
    close(sv[1]);

    // Stopping the server frees both names.
    sic_stop_server(server);
    // Cleared so TearDown does not stop the server a second time.
    server = nullptr;
    char name[HVSICDEMUX_UDS_NAME_SIZE];
    for (const char *sic_name : {late_name.c_str(), "local_sic_name0"}) {
        // A socket can be opened under each name again, so stopping released both.
        ASSERT_GT(hvsicdemux_generate_uds_name(port_, sic_name, name), 0);
        const int sock = hvsicdemux_uds_open(name);
        EXPECT_GE(sock, 0) << sic_name;
        close(sock);
    }
    sic_destroy(nameless);
}

TEST_F(HandoverTest, StoppedReceiverNoLongerWaitsForItsName)
{
    SicHandle *nameless = sic_init(no_name, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(nameless, nullptr);
    SicServer *waiting = make_receiver(nameless);
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(hvsicdemux_is_port_list_empty(), 0);
    // Stopping takes the waiting receiver off the list.
    sic_stop_server(waiting);
    EXPECT_EQ(hvsicdemux_is_port_list_empty(), 1);
    sic_destroy(nameless);
}

TEST_F(HandoverTest, ReceiverNeedsAHandleAndASocket)
{
    sic_server_set_thread_is_hvsicdemuxer(0);
    Lines lines;
    // A receiver made without binding is refused while demultiplexing is forced.
    EXPECT_EQ(sic_server_create_no_bind_ctx(handle, env, app_handler, &report, 0), nullptr);
    EXPECT_TRUE(
        lines.has("sic_server_addrbind_internal: Combination of skip_bind and hvsicdemux_mode_scsp not "
                  "supported!"));
    // The multi-identity server passes no handle, so it is refused.
    EXPECT_EQ(sic_mult_identity_server_addrbind(
                  env, INADDR_LOOPBACK, port_, app_handler, SIC_CTX_ACCEPT,
                  [](SicConnInfo *, int *) { return 0; }, [](int, SicHandle **, void *) { return 0; },
                  &report),
              nullptr);
    EXPECT_TRUE(lines.has("sic_server_addrbind_internal: sic_handle is NULL"));
}

TEST_F(HandoverTest, DemultiplexerEndsAConnectionNobodyTakes)
{
    // This thread now demultiplexes, so the server made here hands connections over instead of
    // serving them.
    sic_server_set_thread_is_hvsicdemuxer(1);
    server = sic_server_addrbind_e_ctx(handle, env, INADDR_LOOPBACK, port_, app_handler, &report, 0);
    ASSERT_NE(server, nullptr);
    Lines lines;
    const int fd = connect_client();
    // The demultiplexer answers the version, then finds nobody serving the wanted name, closes the
    // connection and tells its handler with an error.
    EXPECT_EQ(hex(talk(fd, hello("cn=c,o=x", "cn=nobody," + std::to_string(getpid())), 4)), hex(kVersion));
    EXPECT_TRUE(closed(fd));
    ASSERT_TRUE(wait_report(report));
    EXPECT_EQ(report.calls, 1);
    EXPECT_NE(report.error, 0);
    EXPECT_TRUE(lines.has("sic_server_handler: Failed to delegate connection "));
}

} // namespace
