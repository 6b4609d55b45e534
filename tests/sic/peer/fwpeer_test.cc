/*
 * Checks the peer record's type, name and address accessors, the printable name built from a
 * reverse look-up, and the fwa1 name. Addresses are stored through set_ips, which keeps the owning
 * handle on whatever record FwPeer_set_ips returns. The FwPeerName tests put in a resolver table
 * whose reverse look-up answers reverse_name and counts its calls. That table is set before each
 * test and set to null after it.
 */
#include "sic/peer/fwpeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "runtime/resolve/internal/resolver_ops.h"
#include "sic/sic_lines_test_support.h"
#include "sic/sic_peer_test_support.h"

namespace {

// Stores addresses, replacing the owned record by the one that comes back.
void set_ips(Peer &peer, std::initializer_list<inx_addr_hvt> addrs)
{
    // The returned record may differ from the one passed in. release() drops the old pointer
    // without destroying it, so the handle ends up owning only the record that came back.
    FwPeer *moved = FwPeer_set_ips(peer.get(), addrs.begin(), static_cast<int>(addrs.size()));
    // An ASSERT in a void helper returns from the helper only, leaving the handle on the old
    // record; the calling test then goes on.
    ASSERT_NE(moved, nullptr);
    peer.release();
    peer.reset(moved);
}

// Both orders end at type 1 once a name and addresses are stored. Addresses alone give 2, an empty
// record 0, and a null record -1.
TEST(FwPeer, TypeFollowsWhatWasStoredFirst)
{
    Peer names_first(FwPeer_create());
    EXPECT_EQ(peer_type(names_first.get()), 0);
    ASSERT_EQ(FwPeer_set_sicname(names_first.get(), "cn=fw,o=x"), 0);
    set_ips(names_first, {v4("10.0.0.1")});
    EXPECT_EQ(peer_type(names_first.get()), 1);

    Peer addrs_first(FwPeer_create());
    set_ips(addrs_first, {v4("10.0.0.1")});
    EXPECT_EQ(peer_type(addrs_first.get()), 2);
    ASSERT_EQ(FwPeer_set_sicname(addrs_first.get(), "cn=fw,o=x"), 0);
    EXPECT_EQ(peer_type(addrs_first.get()), 1);
    EXPECT_EQ(peer_type(nullptr), -1);
}

// 256 characters is the longest name taken. The refused 257-character name leaves the stored one
// in place, as the read-back shows.
TEST(FwPeer, SicNameUpTo256Characters)
{
    Peer peer(FwPeer_create());
    std::string longest(256, 'a');
    ASSERT_EQ(FwPeer_set_sicname(peer.get(), longest.c_str()), 0);
    EXPECT_EQ(FwPeer_set_sicname(peer.get(), std::string(257, 'b').c_str()), -1);
    EXPECT_EQ(FwPeer_sicname(peer.get()), longest);
    EXPECT_EQ(FwPeer_set_sicname(peer.get(), nullptr), -1);
    EXPECT_EQ(FwPeer_set_sicname(nullptr, "x"), -1);
}

// The second store replaces all three earlier addresses, so the count is 2, not 5.
TEST(FwPeer, AddressesAreReplacedAndReadBack)
{
    Peer peer(FwPeer_create());
    set_ips(peer, {v4("10.0.0.1"), v4("10.0.0.2"), v4("10.0.0.3")});
    set_ips(peer, {v6("2001:db8::1"), v4("192.0.2.7")});
    EXPECT_EQ(getFwPeer_naddrs(peer.get()), 2);

    // An IPv6 record gives its first 4 bytes.
    inx_addr_hvt six = v6("2001:db8::1");
    // get_peer_addr returns an int, so the IPv6 record's leading 4 bytes are copied into one to
    // compare.
    int first4;
    memcpy(&first4, six.bytes, 4);
    EXPECT_EQ(get_peer_addr(peer.get(), 0), first4);
    // An IPv4 address comes back in network order, the form inet_addr gives.
    EXPECT_EQ(static_cast<uint32_t>(get_peer_addr(peer.get(), 1)), inet_addr("192.0.2.7"));
    EXPECT_EQ(get_peer_addr(peer.get(), 2), -1);
    EXPECT_EQ(get_peer_addr(peer.get(), -1), -1);

    // get_peer_addr_ex copies the whole record, IPv6 bytes included, and returns -1 for a bad
    // index or a null output.
    inx_addr_hvt out = {};
    ASSERT_EQ(get_peer_addr_ex(peer.get(), 0, &out), 0);
    EXPECT_EQ(memcmp(&out, &six, sizeof out), 0);
    EXPECT_EQ(get_peer_addr_ex(peer.get(), 2, &out), -1);
    EXPECT_EQ(get_peer_addr_ex(peer.get(), 0, nullptr), -1);
    EXPECT_EQ(getFwPeer_naddrs(nullptr), -1);

    // A negative count or one above FWPEER_MAX_ADDRS returns null, and the two stored addresses
    // stay.
    EXPECT_EQ(FwPeer_set_ips(peer.get(), nullptr, -1), nullptr);
    EXPECT_EQ(FwPeer_set_ips(peer.get(), nullptr, FWPEER_MAX_ADDRS + 1), nullptr);
    EXPECT_EQ(getFwPeer_naddrs(peer.get()), 2);
}

// A resolver whose reverse look-up answers reverse_name (none when null).
const char *reverse_name;
// Counts reverse look-ups so a test can check that a record's name is looked up once.
int reverse_calls;

// Like gethostbyaddr, it returns static storage that the next call overwrites.
struct hostent *fake_gethostbyaddr(const void *, socklen_t, int)
{
    ++reverse_calls;
    if (!reverse_name)
        return nullptr;
    static char name[512];
    static hostent he;
    // The copy keeps the answer valid after reverse_name is pointed at another string.
    snprintf(name, sizeof name, "%s", reverse_name);
    he = hostent{};
    he.h_name = name;
    return &he;
}

int system_host_name(char *name, size_t len)
{
    return gethostname(name, len);
}

// Only the reverse look-up is faked; every other entry is the system's own function.
const hv_resolver_ops fake_resolver = {system_host_name, getaddrinfo,     freeaddrinfo,
                                       gethostbyname,    gethostbyname_r, fake_gethostbyaddr};

class FwPeerName : public ::testing::Test {
protected:
    void SetUp() override
    {
        reverse_name = nullptr;
        reverse_calls = 0;
        hv__set_resolver_ops(&fake_resolver);
    }
    void TearDown() override { hv__set_resolver_ops(nullptr); }
};

// The first answer is kept per record: changing reverse_name does not change the name, and only
// one look-up is made. With no reverse answer, the numeric text of the IPv4 or IPv6 address is
// used.
TEST_F(FwPeerName, ReverseNameElseNumericResolvedOnce)
{
    Peer named(FwPeer_create());
    set_ips(named, {v4("192.0.2.7")});
    reverse_name = "fw1.example.net";
    EXPECT_STREQ(FwPeer_name(named.get()), "fw1.example.net");
    reverse_name = "other.example.net";
    EXPECT_STREQ(FwPeer_name(named.get()), "fw1.example.net");
    EXPECT_EQ(reverse_calls, 1);

    reverse_name = nullptr;
    Peer four(FwPeer_create());
    set_ips(four, {v4("192.0.2.7")});
    EXPECT_STREQ(FwPeer_name(four.get()), "192.0.2.7");
    Peer six(FwPeer_create());
    set_ips(six, {v6("2001:db8::1")});
    EXPECT_STREQ(FwPeer_name(six.get()), "2001:db8::1");
}

// Reverse names are chosen by whoever runs the peer's name service, and
// the printable name goes into log lines: only a name of printable ASCII
// that fits the field is taken, else the numeric text stands for it.
TEST_F(FwPeerName, PeerControlledReverseNameFallsBackToNumeric)
{
    // A name of exactly FWPEER_NAME_MAX characters is taken; one more character falls back.
    // Control characters, a space, bytes above 0x7f and DEL fall back too.
    const std::string fits(FWPEER_NAME_MAX, 'h');
    struct {
        std::string reverse;
        std::string printed;
    } cases[] = {
        {fits, fits},
        {fits + "h", "192.0.2.7"},
        {"evil\nFAKE LOG LINE", "192.0.2.7"},
        {"tab\there", "192.0.2.7"},
        {"bell\a", "192.0.2.7"},
        {"blank name", "192.0.2.7"},
        {"utf8-\xc3\xa9", "192.0.2.7"},
        {"del\x7f", "192.0.2.7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reverse);
        reverse_name = c.reverse.c_str();
        // A fresh record for each case, since a record keeps the first name it resolved.
        Peer peer(FwPeer_create());
        set_ips(peer, {v4("192.0.2.7")});
        EXPECT_EQ(FwPeer_name(peer.get()), c.printed);
    }
}

TEST_F(FwPeerName, NoAddressGivesEmptyName)
{
    // An empty record gives an empty name and a logged type-0 message, with no look-up. A null
    // record still gives a non-null string.
    Lines lines;
    Peer peer(FwPeer_create());
    EXPECT_STREQ(FwPeer_name(peer.get()), "");
    EXPECT_TRUE(lines.has("FwPeer_name: Unknown IP type: 0."));
    EXPECT_EQ(reverse_calls, 0);
    EXPECT_NE(FwPeer_name(nullptr), nullptr);
}

TEST(FwPeer, Fwa1Name)
{
    Peer peer(FwPeer_create());
    // The setter returns 1 when it stores and 0 when it refuses: a null record, a null name, or a
    // name longer than the field.
    EXPECT_EQ(setFwPeer_fwa1name(peer.get(), "gw-east"), 1);
    EXPECT_STREQ(getFwPeer_fwa1name(peer.get()), "gw-east");
    EXPECT_EQ(setFwPeer_fwa1name(nullptr, "x"), 0);
    EXPECT_EQ(setFwPeer_fwa1name(peer.get(), nullptr), 0);

    // A name the field cannot hold is refused whole: a cut name could be
    // another record's.
    const std::string fits(FWPEER_NAME_MAX, 'f');
    EXPECT_EQ(setFwPeer_fwa1name(peer.get(), fits.c_str()), 1);
    EXPECT_EQ(setFwPeer_fwa1name(peer.get(), (fits + "g").c_str()), 0);
    EXPECT_EQ(getFwPeer_fwa1name(peer.get()), fits);
    EXPECT_EQ(getFwPeer_fwa1name(nullptr), nullptr);
}

} // namespace
