// The address exchange of old peers over a real connection: what each
// version sends, the limits on what it takes, and the return to the caller.
#include <arpa/inet.h>

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/sic_errors.h"
#include "sic/names/sic_exchange_names.h"
#include "sic/peer/fwpeer.h"
#include "sic/sic_conn_test_support.h"

namespace {

constexpr int kNamesReturnState = 5;

// What the calling handler saw.
struct Caller {
    int *dont_send = nullptr;
    bool returned = false;
    bool ended = false;
    int error = 0;
    std::string message;
    std::vector<uint32_t> peer_addrs;
};

// The calling handler: starts the exchange, and on its return copies the
// peer's addresses and closes.
int caller_handler(FwConn *conn, void *, int)
{
    Caller *c = static_cast<Caller *>(conn->opaque);
    if (conn->value == 0)
        return conn_exchange_names_ex(conn, kNamesReturnState, c->dont_send);
    if (conn->value != kNamesReturnState)
        return -1;
    c->returned = true;
    for (int i = 0; i < getFwPeer_naddrs(conn->sic_peer); i++)
        c->peer_addrs.push_back(uint32_t(get_peer_addr(conn->sic_peer, i)));
    return 0;
}

void caller_end(FwConn *conn)
{
    Caller *c = static_cast<Caller *>(conn->opaque);
    c->ended = true;
    c->error = sic_errno(conn);
    c->message = sic_errmsg(conn) ? sic_errmsg(conn) : "";
    FwPeer_destroy(conn->sic_peer);
    conn->sic_peer = nullptr;
    sic__conn_status_release(conn);
}

class ExchangeNamesTest : public FwasyncTest {
protected:
    void TearDown() override
    {
        sic_set_my_name(0);
        FwasyncTest::TearDown();
    }

    // Starts the exchange on a connection of version v; sv[1] is the peer.
    FwConn *start(uint32_t v, Caller *caller, int sv[2])
    {
        EXPECT_TRUE(tcp_pair(sv));
        fds.push_back(sv[1]);
        FwConn *conn = fwasync_new_conn_e(env, sv[0]);
        conn->sic_version = v;
        conn->sic_peer = FwPeer_create();
        sic__conn_status_attach(conn, "lea");
        conn->handler = caller_handler;
        conn->end_cb = caller_end;
        fwasync_set_opaque(conn, caller, nullptr);
        // The first call comes from a dispatch, as after a connect.
        fwasync_resume_async(conn);
        return conn;
    }
};

TEST_F(ExchangeNamesTest, EachVersionSendsItsFormAndTakesThePeersAddresses)
{
    sic_set_my_name(htonl(0x0A010203));
    const std::string mine("\x0a\x01\x02\x03", 4);
    const std::string theirs("\xc0\x00\x02\x01\xc0\x00\x02\x02", 8);
    struct Case {
        uint32_t version;
        std::string sent;
        std::string answer;
        std::vector<uint32_t> stored;
    } cases[] = {
        {0x50000000, be32(4) + mine, be32(8) + theirs, {htonl(0xC0000201), htonl(0xC0000202)}},
        {0x30000003, be32(4) + mine, be32(4) + theirs.substr(0, 4), {htonl(0xC0000201)}},
        {0x30000002, mine, theirs.substr(4), {htonl(0xC0000202)}},
        {0x20000000, mine, theirs.substr(0, 4), {htonl(0xC0000201)}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.version);
        Caller caller;
        int sv[2];
        start(tc.version, &caller, sv);
        // Nothing comes before the own addresses went out: the peer's answer
        // is written only after they are read.
        run_until([&] { return false; }, 100);
        EXPECT_EQ(read_all(sv[1], tc.sent.size()), tc.sent);
        write_all(sv[1], tc.answer);
        ASSERT_TRUE(run_until([&] { return caller.ended; }));
        EXPECT_TRUE(caller.returned);
        EXPECT_EQ(caller.error, 0);
        EXPECT_EQ(caller.peer_addrs, tc.stored);
    }
}

TEST_F(ExchangeNamesTest, TheDoNotSendFlagSendsOnly127_0_0_2)
{
    sic_set_my_name(htonl(0x0A010203));
    int flag = 1;
    Caller caller;
    caller.dont_send = &flag;
    int sv[2];
    start(0x50000000, &caller, sv);
    run_until([&] { return false; }, 100);
    EXPECT_EQ(read_all(sv[1], 8), be32(4) + std::string("\x7f\x00\x00\x02", 4));
    shutdown(sv[1], SHUT_RDWR);
    EXPECT_TRUE(run_until([&] { return caller.ended; }));
}

TEST_F(ExchangeNamesTest, AVeryOldPeerIsKnownByItsSocketAddress)
{
    Caller caller;
    int sv[2];
    start(0x12000000, &caller, sv);
    ASSERT_TRUE(run_until([&] { return caller.ended; }));
    EXPECT_TRUE(caller.returned);
    EXPECT_EQ(caller.peer_addrs, std::vector<uint32_t>{htonl(INADDR_LOOPBACK)});
}

// Each refused count fails with the count step's own text, which names
// the number of addresses (-1 for a count that is no whole number of
// them): a count the step let through would fail later, at the read of
// the addresses, with another text under the same number.
TEST_F(ExchangeNamesTest, ByteCountsOutsideOneTo1024AddressesFailWith144)
{
    const std::string illegal = "Exchange names: number of ips %d received from peer is illegal. "
                                "max ips allowed is 1024";
    auto refused = [&](int n) {
        std::string text = illegal;
        return text.replace(text.find("%d"), 2, std::to_string(n));
    };
    struct Case {
        uint32_t bytes;
        bool accepted;
        std::string message;
    } cases[] = {{0, false, refused(0)},  {4099, false, refused(-1)}, {4100, false, refused(1025)},
                 {6, false, refused(-1)}, {4096, true, ""},           {4, true, ""}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.bytes);
        Caller caller;
        int sv[2];
        start(0x50000000, &caller, sv);
        write_all(sv[1], be32(tc.bytes) + (tc.accepted ? std::string(tc.bytes, '\x01') : std::string()));
        ASSERT_TRUE(run_until([&] { return caller.ended; }));
        EXPECT_EQ(caller.returned, tc.accepted);
        EXPECT_EQ(caller.error, tc.accepted ? 0 : SIC_ERR_EXCHANGE_NAMES);
        if (tc.accepted) {
            EXPECT_EQ(caller.message, "");
        } else {
            EXPECT_THAT(caller.message, testing::EndsWith(": " + tc.message));
        }
        if (tc.accepted) {
            EXPECT_EQ(caller.peer_addrs.size(), tc.bytes / 4);
        }
    }
}

// A call in a state of the exchange that reads, without its input or with
// input not of its kind, fails with 144 and the text of that state's
// refusal, as does a state the exchange lacks with its own; so do more
// address bytes than the read's bound of 1024 addresses, which the
// address read refuses itself whatever count came before. A peer cannot
// cause such calls (the connection hands a state exactly the bytes it
// asked for), so they are made here directly.
TEST_F(ExchangeNamesTest, EachStateRefusesInputNotOfItsKindWith144)
{
    int sv[2];
    FwConn *conn = open_conn(sv);
    ASSERT_NE(conn, nullptr);
    conn->sic_version = 0x50000000;
    conn->sic_peer = FwPeer_create();
    const std::string short_count("\0\0\4", 3);
    const std::string part_addr("\1\2\3\4\5\6", 6);
    const std::string over_bound(4100, '\1');
    const std::string refused = "Exchange names: could not get peer's ips";
    const std::string unknown =
        "Exchange names: Protocol error for conn " + std::to_string(conn->fd) + " - unknown state 4";
    struct Case {
        const char *what;
        int state;
        const std::string *input; // null: no input
        const std::string &message;
    } cases[] = {
        {"no count", 1, nullptr, refused},           {"short count", 1, &short_count, refused},
        {"no addresses", 3, nullptr, refused},       {"a part of an address", 3, &part_addr, refused},
        {"1025 addresses", 3, &over_bound, refused}, {"state 4", 4, nullptr, unknown},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        ASSERT_EQ(sic__conn_status_attach(conn, nullptr), 0);
        conn->value = tc.state;
        std::string input = tc.input ? *tc.input : std::string();
        EXPECT_EQ(exchange_names_handler(conn, tc.input ? input.data() : nullptr, int(input.size())), -1);
        EXPECT_EQ(sic_errno(conn), SIC_ERR_EXCHANGE_NAMES);
        EXPECT_THAT(sic_errmsg(conn) ? sic_errmsg(conn) : "", testing::EndsWith(": " + tc.message));
        EXPECT_EQ(getFwPeer_naddrs(conn->sic_peer), 0);
        sic__conn_status_release(conn);
    }
    FwPeer_destroy(conn->sic_peer);
    conn->sic_peer = nullptr;
    fwasync_end_conn(conn);
}

} // namespace
