/*
 * Tests the record of this host's own addresses built from a handle. For each address-family flag
 * it checks that the count matches the host's interface list, the type of the first address, and
 * that the handle's own name is on the record. With no flag set there is no record, and a nameless
 * handle's record carries "local_sic_name".
 */
#include "sic/handle/sic_myaddr.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/net/local_ifaddrs.h"
#include "sic/sic_own_name_test_support.h"

namespace {

TEST(SicMyAddr, HostAddressesAndOwnName)
{
    int n4 = 0;
    int n6 = 0;
    // The counts come from the host's interface lists, so the expected numbers follow whichever
    // machine runs the test.
    fw_ipaddrs_c(&n4);
    fw_ipaddrs6_c(&n6);
    SicHandle *handle = sic_init(fw1_name, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(handle, nullptr);

    struct {
        int flags;
        int count; // 0: no record
        int type;
    } cases[] = {
        {SIC_MYADDR_IPV4, n4, 1},
        {SIC_MYADDR_IPV6, n6, 2},
        {SIC_MYADDR_IPV4 | SIC_MYADDR_IPV6, n4 > 0 ? n4 : n6, n4 > 0 ? 1 : 2},
        {0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        FwPeer *record = sic_init_myaddr_ex(handle, c.flags);
        // A count of 0 expects no record: this covers flags 0 and also a family the host has no
        // addresses in.
        if (c.count == 0) {
            EXPECT_EQ(record, nullptr);
            continue;
        }
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(getFwPeer_naddrs(record), c.count);
        inx_addr_hvt first;
        ASSERT_EQ(get_peer_addr_ex(record, 0, &first), 0);
        EXPECT_EQ(first.type, c.type);
        EXPECT_STREQ(FwPeer_sicname(record), "cn=fw1,o=acme");
        EXPECT_EQ(sic_free_myaddr(record), 0);
    }
    sic_destroy(handle);

    // Checked only when the host has IPv4 addresses, since sic_init_myaddr is expected to return a
    // record.
    if (n4 > 0) {
        SicHandle *nameless = sic_init(nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        FwPeer *record = sic_init_myaddr(nameless);
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(FwPeer_sicname(record), "local_sic_name");
        sic_free_myaddr(record);
        sic_destroy(nameless);
    }
}

} // namespace
