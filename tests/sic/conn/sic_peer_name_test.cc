#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sic/conn/sic_conn_status.h"
#include "sic/sic_peer_test_support.h"

namespace {

inx_addr_hvt addr_of(const char *text)
{
    return strchr(text, ':') ? v6(text) : v4(text);
}

std::string peer_name(const char *sic_name, int size = 64, const char *addr = nullptr)
{
    Peer peer(FwPeer_create());
    if (addr) {
        inx_addr_hvt a = addr_of(addr);
        FwPeer *moved = FwPeer_set_ips(peer.get(), &a, 1);
        peer.release();
        peer.reset(moved);
    }
    if (sic_name)
        FwPeer_set_sicname(peer.get(), sic_name);
    std::string buf(static_cast<size_t>(size), 'x');
    sic_get_peer_name(peer.get(), buf.data(), size);
    return buf.c_str();
}

TEST(SicPeerName, CommonNameOfTheSicName)
{
    EXPECT_EQ(peer_name(nullptr), "");
    EXPECT_EQ(peer_name("cn=fw1,o=acme"), "fw1");
    EXPECT_EQ(peer_name("o=acme"), "");
    EXPECT_EQ(peer_name("not a dn"), "");
    EXPECT_EQ(peer_name("cn=a long name,o=acme", 5), "a lo");
    // A peer chooses its name: control bytes in it are shown escaped.
    EXPECT_EQ(peer_name("cn=evil\x1b[2Jname,o=acme"), "evil\\x1b[2Jname");
    EXPECT_EQ(peer_name("cn=a\rb,o=acme"), "a\\x0db");
}

// "localhost" names a peer on this host; a remote peer that sends the
// local SIC name is shown by the name it sent.
TEST(SicPeerName, LocalhostOnlyForLoopbackPeers)
{
    struct {
        const char *sic_name;
        const char *addr; // null: none
        const char *printed;
    } cases[] = {
        {"local_sic_name", "127.0.0.1", "localhost"},
        {"local_sic_name3", "::1", "localhost"},
        {"local_sic_name", "192.0.2.7", "local_sic_name"},
        {"local_sic_name", nullptr, "local_sic_name"},
        {"local_sic_name_x", "127.0.0.1", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.sic_name) + " at " + (c.addr ? c.addr : "no address"));
        EXPECT_EQ(peer_name(c.sic_name, 64, c.addr), c.printed);
    }
}

} // namespace
