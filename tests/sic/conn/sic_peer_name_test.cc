#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

#include "sic/conn/sic_conn_status.h"

namespace {

struct PeerDeleter {
    void operator()(FwPeer *p) const { FwPeer_destroy(p); }
};
using Peer = std::unique_ptr<FwPeer, PeerDeleter>;

std::string peer_name(const char *sic_name, int size = 64)
{
    Peer peer(FwPeer_create());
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

} // namespace
