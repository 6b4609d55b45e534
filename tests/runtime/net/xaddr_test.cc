/*
 * Pins down the address text and arithmetic routines by example. It covers IPv4 and IPv6 parsing
 * and printing, IPv6 netmasks, wrapping arithmetic and comparison in network and host order,
 * predicates, socket-address conversion, the rotating print buffers and Ethernet texts. The
 * helpers x4, a6 and print6 parse or print one address and record a failure when parsing fails, so
 * the tables can list plain texts. The rejection rows also check that the output still holds its
 * fill byte, which shows a failed parse wrote nothing.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/net/addr_ether.h"
#include "runtime/net/addr_print.h"
#include "runtime/net/addr_pton.h"
#include "runtime/net/addr_text.h"
#include "runtime/net/xaddr.h"

namespace {

// Parses either family despite its name, so IPv6 texts pass through it too. On failure the
// returned x is uninitialized, and only the recorded failure is meaningful.
inx_addr_hvt x4(const char *text)
{
    inx_addr_hvt x;
    EXPECT_NE(xaddr_from_str(text, &x), nullptr) << text;
    return x;
}

in6_addr_hvt a6(const char *text)
{
    in6_addr_hvt a;
    EXPECT_EQ(hv_inet_pton(AF_INET6, text, &a), 1) << text;
    return a;
}

// The 64-byte buffer holds any IPv6 text, so the print is expected to succeed before its result is
// copied into the string.
std::string print6(const in6_addr_hvt &a)
{
    char buf[64];
    return hv_inet_ntop(AF_INET6, &a, buf, sizeof buf);
}

TEST(InetPton, Ipv4Forms)
{
    struct {
        const char *text;
        const char *canonical; // nullptr: rejected
    } cases[] = {
        {"1.2.3.4", "1.2.3.4"},         {"010.1.1.1", "10.1.1.1"},
        {"001.002.003.004", "1.2.3.4"}, {"255.255.255.255", "255.255.255.255"},
        {"0.0.0.0", "0.0.0.0"},         {"1.2.3", nullptr},
        {"256.1.1.1", nullptr},         {"1.2.3.4.5", nullptr},
        {"1..2.3.4", nullptr},          {"1.2.3.4.", nullptr},
        {".1.2.3.4", nullptr},          {"1.2.3.4 ", nullptr},
        {"0x1.2.3.4", nullptr},         {"", nullptr},
    };
    // Leading zeros are read as decimal, so "010" is 10. Exactly four dot-separated parts of 0 to
    // 255 are needed, with no hex prefix and no trailing space.
    for (const auto &c : cases) {
        // Filled with 0xaa so that a rejected text which wrote its first byte shows up.
        uint8_t out[4] = {0xaa, 0xaa, 0xaa, 0xaa};
        int rc = hv_inet_pton(AF_INET, c.text, out);
        if (c.canonical == nullptr) {
            EXPECT_EQ(rc, 0) << c.text;
            EXPECT_EQ(out[0], 0xaa) << "partial result written for " << c.text;
            continue;
        }
        ASSERT_EQ(rc, 1) << c.text;
        char buf[16];
        EXPECT_STREQ(hv_inet_ntop(AF_INET, out, buf, sizeof buf), c.canonical);
    }
    uint8_t out[16];
    // An unknown family gives -1, distinct from the 0 returned for a rejected or null text.
    EXPECT_EQ(hv_inet_pton(7, "1.2.3.4", out), -1);
    EXPECT_EQ(hv_inet_pton(AF_INET, nullptr, out), 0);
}

TEST(InetPton, Ipv6Forms)
{
    struct {
        const char *text;
        const char *canonical;
    } cases[] = {
        {"::", "::"},
        {"::1", "::1"},
        {"00001::", "1::"},
        {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
        {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
        {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
        {"::010.1.2.3", "::10.1.2.3"},
        {"FE80::ABCD", "fe80::abcd"},
        {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
        {":1::", nullptr},
        {":", nullptr},
        {"", nullptr},
        {"1::2::3", nullptr},
        {"1:::2", nullptr},
        {"1:2:3:4:5:6:7:8:", nullptr},
        {"1::2:", nullptr},
        {"1:2:3:4:5:6:7:8:9", nullptr},
        {"1:2:3:4:5:6:7", nullptr},
        {"1:2:3:4:5:6:7::8", nullptr},
        {"10000::", nullptr},
        {"::1.2.3", nullptr},
        {"1:2:3:4:5:6:7:1.2.3.4", nullptr},
        {"::g", nullptr},
    };
    // One :: is allowed anywhere and case is ignored. Leading zeros are dropped from a group, but
    // more than four significant digits fail ("00001" passes, "10000" does not). A dotted quad may
    // stand only in the last 32 bits, and a lone leading or trailing colon is rejected.
    for (const auto &c : cases) {
        in6_addr_hvt out;
        std::memset(&out, 0xaa, sizeof out);
        int rc = hv_inet_pton(AF_INET6, c.text, &out);
        if (c.canonical == nullptr) {
            EXPECT_EQ(rc, 0) << c.text;
            EXPECT_EQ(out.b[0], 0xaa) << "partial result written for " << c.text;
            continue;
        }
        ASSERT_EQ(rc, 1) << c.text;
        EXPECT_EQ(print6(out), c.canonical) << c.text;
    }
}

TEST(InetPton, CharacterLimitEndsTheText)
{
    uint8_t v4[4];
    EXPECT_EQ(hv_inet_pton_ex(AF_INET, "1.2.3.4junk", 7, v4), 1);
    EXPECT_EQ(hv_inet_pton_ex(AF_INET, "1.2.3.45", 6, v4), 0);
    in6_addr_hvt v6;
    // A limit of 3 keeps "::1" and stops before "]:80", as in a bracketed address with a port.
    EXPECT_EQ(hv_inet_pton6("::1]:80", 3, &v6), 1);
    EXPECT_TRUE(hv_addr6_is_loopback(&v6));
    EXPECT_EQ(hv_inet_pton6("1::2:3", 5, &v6), 0) << "a colon at the limit ends the text after a group";
    EXPECT_TRUE(hv_is_valid_ipv6_addr_ex("::1zzz", 3));
}

TEST(InetNtop, Ipv6Compression)
{
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
        {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"},
        {"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},
        {"0:0:0:0:0:ffff:a01:203", "::ffff:10.1.2.3"},
        {"0:0:0:0:0:0:a01:203", "::10.1.2.3"},
        {"0:0:0:0:0:0:0:1", "::1"},
        {"0:0:0:0:0:0:0:0", "::"},
        {"1:0:0:0:0:0:0:0", "1::"},
        {"0:0:0:0:1:ffff:a01:203", "::1:ffff:a01:203"},
        {"0:0:0:0:0:fffe:a01:203", "::fffe:a01:203"},
        {"fe80:0:0:0:0:0:0:abcd", "fe80::abcd"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(print6(a6(c.in)), c.out) << c.in;
}

TEST(InetNtop, TooSmallBufferIsUntouched)
{
    uint8_t v4[4] = {255, 255, 255, 255};
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(hv_inet_ntop(AF_INET, v4, buf, 15), nullptr);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_STREQ(hv_inet_ntop(AF_INET, v4, buf, 16), "255.255.255.255");
    EXPECT_EQ(hv_inet_ntop(99, v4, buf, 16), nullptr);
}

TEST(Netmask6, Texts)
{
    struct {
        const char *text;
        int prefix; // -1: not a netmask
    } cases[] = {
        {"::", 0},
        {"ffff:ffff:ffff:ffff::", 64},
        {"ffff:fe00::", 23},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 128},
        {"ffff:0:ffff::", -1},
        {"::1", -1},
        {"not a mask", -1},
    };
    // A netmask is valid only when its ones run unbroken from the top bit, and the prefix counts
    // them. For example, ffff:fe00:: is 16 + 7 = 23.
    for (const auto &c : cases) {
        EXPECT_EQ(hv_get_ipv6_prefix_from_netmask_str(c.text), c.prefix) << c.text;
        EXPECT_EQ(hv_is_valid_ipv6_netmask_str(c.text), c.prefix >= 0) << c.text;
    }
    char buf[64];
    ASSERT_EQ(hv_get_ipv6_netmask_str_from_prefix(0, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "::");
    ASSERT_EQ(hv_get_ipv6_netmask_str_from_prefix(64, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "ffff:ffff:ffff:ffff::");
    EXPECT_EQ(hv_get_ipv6_netmask_str_from_prefix(129, buf, sizeof buf), -1);
    // "ffff:ffff:ffff:ffff::" is 21 characters plus its NUL, so a 10-byte buffer fails.
    EXPECT_EQ(hv_get_ipv6_netmask_str_from_prefix(64, buf, 10), -1);

    in6_addr_hvt gappy = a6("ffff:0:ffff::");
    EXPECT_EQ(ipv6_netmask_to_prefix(&gappy), 32) << "bits are counted without checking contiguity";

    // A network is valid when no address bit is set past the prefix, which 2001:db8::1 under /64
    // breaks. A prefix of 129 is out of range.
    EXPECT_TRUE(hv_is_valid_ipv6_network("2001:db8::", 32));
    EXPECT_FALSE(hv_is_valid_ipv6_network("2001:db8::1", 64));
    EXPECT_TRUE(hv_is_valid_ipv6_network("::", 0));
    EXPECT_FALSE(hv_is_valid_ipv6_network("2001:db8::", 129));
}

TEST(PrefixToNetmask, Ipv4AndIpv6)
{
    struct {
        int prefix;
        const char *v4;
    } cases[] = {{0, "0.0.0.0"},        {1, "128.0.0.0"},        {12, "255.240.0.0"},
                 {24, "255.255.255.0"}, {32, "255.255.255.255"}, {40, "255.255.255.255"}};
    // Prefixes past 32 give the full mask, as 40 shows. 12 gives 8 + 4 ones, which is 255.240.0.0.
    for (const auto &c : cases) {
        uint32_t m = hv_addr_prefix_to_netmask(c.prefix);
        char buf[16];
        EXPECT_STREQ(hv_addr_to_str(&m, buf, sizeof buf), c.v4) << c.prefix;
    }
    // Twelve ones make fff0 in the first group, and 200 gives all ones, like 40 for IPv4.
    EXPECT_EQ(print6(hv_addr6_prefix_to_netmask(12)), "fff0::");
    EXPECT_EQ(print6(hv_addr6_prefix_to_netmask(200)), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
}

TEST(AddrArithmetic, IncrementWrapsBothFamilies)
{
    // Arithmetic wraps modulo 2^128, so all-ones + 1 is ::. The carry crosses 32-bit words, as
    // ::ffff:ffff + 1 = ::1:0:0 shows.
    EXPECT_EQ(print6(hv_addr6_inc(hv_in6addr_all)), "::");
    EXPECT_EQ(print6(hv_addr6_dec(hv_in6addr_any)), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
    EXPECT_EQ(print6(hv_addr6_inc(a6("::ffff:ffff"))), "::1:0:0");
    EXPECT_EQ(print6(hv_addr6_dec(a6("1::"))), "0:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
    EXPECT_EQ(print6(hv_addr6_add(a6("::ffff:ffff:ffff:ffff"), a6("::1"))), "0:0:0:1::");
    EXPECT_EQ(print6(hv_addr6_sub(a6("::"), a6("::2"))), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe");

    EXPECT_EQ(hv_addr_inc_ho(0xffffffffu), 0u);
    EXPECT_EQ(hv_addr_dec_ho(0u), 0xffffffffu);
    EXPECT_EQ(hv_addr_inc_no(inet_addr("10.0.0.255")), inet_addr("10.0.1.0"));
    EXPECT_EQ(hv_addr_inc_no(inet_addr("255.255.255.255")), 0u);
    EXPECT_EQ(hv_addr_sub_no(inet_addr("10.0.1.0"), inet_addr("0.0.0.1")), inet_addr("10.0.0.255"));

    inx_addr_hvt x = x4("255.255.255.255");
    inx_addr_hvt wrapped = xaddr_inc_no(x);
    EXPECT_EQ(wrapped.type, XADDR_IPV4);
    EXPECT_EQ(wrapped.ipv4, 0u);
    // Type 7 is no family, so the arithmetic returns XADDR_NONE.
    inx_addr_hvt bad = hv_zero_inx_addr;
    bad.type = 7;
    EXPECT_EQ(xaddr_inc(bad).type, XADDR_NONE);
}

TEST(AddrArithmetic, TaggedByteOrders)
{
    // The same sum is done two ways: _no on parsed addresses, and _ho after xaddr_ntoh, printed
    // back with prxaddr_ntoh. Both must give 10.0.1.0.
    inx_addr_hvt a = x4("10.0.0.255"), one = x4("0.0.0.1");
    inx_addr_hvt sum = xaddr_add_no(a, one);
    EXPECT_STREQ(prxaddr(&sum), "10.0.1.0");
    inx_addr_hvt a_ho = xaddr_ntoh(a), one_ho = xaddr_ntoh(one);
    inx_addr_hvt sum_ho = xaddr_add_ho(a_ho, one_ho);
    EXPECT_STREQ(prxaddr_ntoh(&sum_ho), "10.0.1.0");
    EXPECT_EQ(xaddr_add(a, x4("::1")).type, XADDR_NONE) << "mixed families";
    // Each 32-bit word of an IPv6 address swaps its bytes, alike both ways.
    inx_addr_hvt swapped = xaddr_hton(x4("2001:db8::1234"));
    // The words 2001:0db8 and 0000:1234, each byte-swapped, become b80d:0120 and 3412:0000, which
    // prints as shown.
    EXPECT_STREQ(prxaddr(&swapped), "b80d:120::3412:0");
    inx_addr_hvt back = xaddr_ntoh(swapped);
    EXPECT_STREQ(prxaddr(&back), "2001:db8::1234");

    // Under a /24 mask, apply_mask clears the last byte (77 to 0) and the broadcast sets it (77 to
    // 255). A mask of the other family gives XADDR_NONE.
    inx_addr_hvt net = x4("192.168.1.77"), mask = xaddr_prefix_to_netmask(24, XADDR_IPV4);
    inx_addr_hvt masked = xaddr_apply_mask(net, mask), bcast = xaddr_get_broadcast_addr(net, mask);
    EXPECT_STREQ(prxaddr(&masked), "192.168.1.0");
    EXPECT_STREQ(prxaddr(&bcast), "192.168.1.255");
    EXPECT_TRUE(xaddr_is_in_network(net, x4("192.168.1.0"), mask));
    EXPECT_FALSE(xaddr_is_in_network(x4("192.168.2.1"), x4("192.168.1.0"), mask));
    EXPECT_EQ(xaddr_apply_mask(net, xaddr_prefix_to_netmask(24, XADDR_IPV6)).type, XADDR_NONE);

    inx_addr_hvt v6 = x4("2001:db8::1234"), m6 = xaddr_prefix_to_netmask(64, XADDR_IPV6);
    inx_addr_hvt low = xaddr_get_low_network_boundry(v6, m6), high = xaddr_get_high_network_boundry(v6, m6);
    EXPECT_STREQ(prxaddr(&low), "2001:db8::1");
    EXPECT_STREQ(prxaddr(&high), "2001:db8::ffff:ffff:ffff:fffe");

    inx_addr_hvt inv = xaddr_invert(x4("255.0.255.0"));
    EXPECT_STREQ(prxaddr(&inv), "0.255.0.255");
    // Inverting an IPv4 address flips its four bytes only. Bytes 4 to 15 stay zero, as in
    // hv_zero_inx_addr.
    EXPECT_EQ(std::memcmp(inv.bytes + 4, hv_zero_inx_addr.bytes + 4, 12), 0);

    EXPECT_EQ(hv_addr_get_low_network_boundry(0x0a000000u, 0xff000000u), 0x0a000001u);
    EXPECT_EQ(hv_addr_get_high_network_boundry(0x0a000000u, 0xff000000u), 0x0afffffeu);
}

TEST(AddrCompare, AcrossFamiliesAndOrders)
{
    inx_addr_hvt v4 = x4("255.255.255.255"), v6 = x4("::"), lo = x4("1.0.0.2"), hi = x4("2.0.0.1");
    EXPECT_EQ(xaddr_cmp_no(&v4, &v6), -1);
    EXPECT_EQ(xaddr_cmp_no(&v6, &v4), 1);
    EXPECT_EQ(xaddr_cmp_ho(&v4, &v6), -1);
    EXPECT_EQ(xaddr_cmp_no(&lo, &hi), -1) << "network order compares the first byte first";

    inx_addr_hvt garbage = lo;
    garbage.bytes[8] = 0x55;
    EXPECT_EQ(xaddr_cmp_no(&lo, &garbage), 0) << "IPv4 compares its four bytes alone";

    inx_addr_hvt odd = hv_zero_inx_addr;
    odd.type = 9;
    inx_addr_hvt zero = hv_zero_inx_addr;
    EXPECT_EQ(xaddr_cmp(&zero, &odd), -1) << "unknown types compare bytes, then type";

    // A range needs low <= high and one family for both ends. The bounds are inclusive, so ::1
    // lies in [::1, ::2], reversed bounds hold nothing, and an address of the other family is
    // never in range.
    EXPECT_TRUE(xaddr_range_valid_no(&lo, &hi));
    EXPECT_FALSE(xaddr_range_valid_no(&hi, &lo));
    EXPECT_FALSE(xaddr_range_valid_no(&lo, &v6));
    inx_addr_hvt mid = x4("1.200.0.0");
    EXPECT_TRUE(xaddr_isinrange_no(&mid, &lo, &hi));
    EXPECT_FALSE(xaddr_isinrange_no(&v6, &lo, &hi));

    in6_addr_hvt a = a6("::1"), b = a6("::2");
    EXPECT_TRUE(hv_addr6_isinrange(&a, &a, &b));
    EXPECT_FALSE(hv_addr6_isinrange(&a, &b, &a));
    EXPECT_EQ(hv_addr_cmp_no(inet_addr("1.0.0.2"), inet_addr("2.0.0.1")), -1);
    EXPECT_TRUE(hv_addr_isinrange_ho(5, 1, 9));
    EXPECT_FALSE(hv_addr_isinrange_ho(5, 9, 1));
}

TEST(AddrPredicates, LoopbackMulticastValid)
{
    inx_addr_hvt mc = x4("224.0.0.1"), not_mc = x4("1.0.0.224"), lb = x4("127.0.0.1"), lb6 = x4("::1");
    EXPECT_TRUE(xaddr_is_multicast(&mc));
    EXPECT_FALSE(xaddr_is_multicast(&not_mc));
    inx_addr_hvt mc6 = x4("ff02::1");
    EXPECT_TRUE(xaddr_is_multicast(&mc6));
    EXPECT_TRUE(xaddr_is_loopback(&lb));
    EXPECT_TRUE(xaddr_is_loopback(&lb6));
    EXPECT_TRUE(hv_addr_is_multicast(0xe0000001u));

    inx_addr_hvt zero4 = x4("0.0.0.0"), zero6 = x4("::");
    // Valid means non-null and nonzero, so the wildcard address of either family fails.
    EXPECT_FALSE(xaddr_valid(&zero4));
    EXPECT_FALSE(xaddr_valid(&zero6));
    EXPECT_TRUE(xaddr_valid(&lb));
    EXPECT_FALSE(xaddr_valid(nullptr));
}

TEST(AddrConvert, SocketAddressesAndBuffers)
{
    inx_addr_hvt v6 = x4("2001:db8::1");
    uint8_t buf[16];
    // Returns the number of bytes copied, or 0 when the buffer is shorter than the 16 an IPv6
    // address needs.
    EXPECT_EQ(xaddr_to_buf(&v6, buf, 15), 0);
    EXPECT_EQ(xaddr_to_buf(&v6, buf, 16), 16);
    EXPECT_EQ(xaddr_size(&v6), 16);
    EXPECT_EQ(xaddr_size(nullptr), 0);

    sockaddr_in6 sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin6_port = htons(80);
    socklen_t len = 0;
    // Fills in the family, the address and the length, but keeps the port already set.
    ASSERT_EQ(xaddr_to_sa(&v6, reinterpret_cast<sockaddr *>(&sa), &len), 0);
    EXPECT_EQ(len, sizeof(sockaddr_in6));
    EXPECT_EQ(sa.sin6_port, htons(80)) << "the port is left alone";
    inx_addr_hvt back;
    ASSERT_EQ(xaddr_from_sa(reinterpret_cast<sockaddr *>(&sa), &back), 0);
    EXPECT_TRUE(xaddr_eq(&back, &v6));

    std::memcpy(&sa.sin6_addr, a6("::ffff:1.2.3.4").b, 16);
    EXPECT_TRUE(hv_isv4mappedv6(reinterpret_cast<sockaddr *>(&sa)));
    // The result points at the embedded IPv4 bytes, the first of which is 1 for 1.2.3.4.
    EXPECT_EQ(hv_get_ipv4mappedv6(&sa)[0], 1);

    inx_addr_hvt bad = hv_zero_inx_addr;
    int l = 5, f = 5;
    // On an untyped address, besides returning null, the length is set to 0 and the family to -1.
    EXPECT_EQ(xaddr_get_raw_addr(&bad, &l, &f), nullptr);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(f, -1);
    EXPECT_EQ(xaddr_to_sa(&bad, reinterpret_cast<sockaddr *>(&sa), &len), -1);

    uaddr_hvt u;
    inx_addr_hvt v4 = x4("10.1.2.3");
    ASSERT_NE(uaddr_from_xaddr(&v4, &u), nullptr);
    // The uaddr holds one address per family, and converting from IPv4 leaves the IPv6 slot as ::.
    // With both slots filled, the preferred family is picked, and with no source the result is
    // XADDR_NONE.
    EXPECT_STREQ(debug_print_uaddr(&u), "4:<10.1.2.3>, 6:<::>");
    u.ipv6 = v6.ipv6;
    inx_addr_hvt pick;
    xaddr_from_uaddr_pref(&u, &pick, XADDR_IPV6);
    EXPECT_EQ(pick.type, XADDR_IPV6);
    xaddr_from_uaddr_pref(&u, &pick, XADDR_IPV4);
    EXPECT_EQ(pick.type, XADDR_IPV4);
    xaddr_from_addr_pref(nullptr, nullptr, &pick, XADDR_IPV6);
    EXPECT_EQ(pick.type, XADDR_NONE);
}

TEST(AddrText, TaggedParsingAndNormalizing)
{
    inx_addr_hvt x;
    EXPECT_EQ(xaddr_from_presentation("", &x), 0);
    EXPECT_EQ(xaddr_from_presentation(nullptr, &x), 0);
    x.type = XADDR_IPV4;
    EXPECT_EQ(xaddr_from_presentation("bogus", &x), 0);
    // A failed parse overwrites the type with XADDR_NONE, so the old tag does not survive.
    EXPECT_EQ(x.type, XADDR_NONE);
    ASSERT_NE(xaddr_from_str_ho("10.0.0.1", &x), nullptr);
    EXPECT_EQ(x.ipv4, 0x0a000001u);
    char buf[64];
    EXPECT_STREQ(xaddr_to_str_ho(&x, buf, sizeof buf), "10.0.0.1");
    EXPECT_TRUE(isipxaddr("::1"));
    EXPECT_FALSE(isip6addr("1.2.3.4"));

    // Normalizing reparses and prints the canonical form, dropping leading zeros. The IPv4-only
    // normalizer rejects IPv6 text.
    EXPECT_STREQ(xaddr_str_normalize("0010.0.0.01", buf, sizeof buf), "10.0.0.1");
    EXPECT_STREQ(hv_addr6_str_normalize("0:0:0::0001", buf, sizeof buf), "::1");
    EXPECT_EQ(hv_addr_str_normalize("::1", buf, sizeof buf), nullptr);

    EXPECT_STREQ(fw_inet_ntoa(buf, inet_addr("192.168.0.1")), "192.168.0.1");
    // With a null buffer, the text still comes back, in storage of the function's own.
    EXPECT_STREQ(fw_inet_ntoa(nullptr, inet_addr("10.9.8.7")), "10.9.8.7");
    EXPECT_STREQ(HV_IpAddrToIpString(inet_addr("1.2.3.4")), "1.2.3.4");

    inx_addr_hvt odd = hv_zero_inx_addr;
    odd.type = 5;
    // An unknown type prints a message carrying the type number instead of an address.
    EXPECT_STREQ(prxaddr(&odd), "inx invalid type (5)");
}

// The form an address is known by, and so the only one a configured peer
// or server address may take: what fw_inet_ntoa writes, nothing shorter,
// padded or longer.
TEST(AddrText, DottedIpv4IsTheFormTheLibraryWrites)
{
    const struct {
        std::string text;
        bool dotted;
    } cases[] = {
        {"192.0.2.10", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"127.1", false},
        {"127.0.0.01", false},
        {"256.0.0.1", false},
        {"1.2.3.4.5", false},
        {" 1.2.3.4", false},
        {"1.2.3.4 ", false},
        {"loghost", false},
        {"::1", false},
        {"", false},
        {std::string("1.2.3.4\0x", 9), false},
    };
    // Only four parts of 0 to 255 with no leading zeros, spaces or extra bytes pass. The
    // embedded-NUL row shows the whole std::string length is checked, not just the text up to the
    // NUL.
    for (const auto &c : cases)
        EXPECT_EQ(hv_is_dotted_ipv4(c.text), c.dotted) << c.text;
}

// The 32 calls use 32 separate buffers and leave the first intact. The 33rd reuses the first
// buffer and overwrites its text.
TEST(AddrPrint, ThirtyThirdCallReusesTheFirstSlot)
{
    char *first = praddr(inet_addr("1.1.1.1"));
    for (int i = 0; i < 31; ++i)
        EXPECT_NE(praddr(inet_addr("2.2.2.2")), first);
    EXPECT_STREQ(first, "1.1.1.1");
    char *again = praddr(inet_addr("3.3.3.3"));
    EXPECT_EQ(again, first);
    EXPECT_STREQ(first, "3.3.3.3");
}

TEST(EtherAddr, Texts)
{
    struct {
        const char *text;
        bool ok;
    } cases[] = {
        {"01:02:03:04:05:06", true},   {"  01:02:03:04:05:06  ", true},
        {"01:02:03:04:05:06:", true},  {"1:2:3:a:B:ff", true},
        {"01:02:03:04:05", false},     {"01:02:03:04:05:06x", false},
        {"01:02:03:04:05:100", false}, {"01::03:04:05:06", false},
        {"01:-2:03:04:05:06", false},  {"", false},
    };
    // Six hex groups of one or two digits pass, with surrounding spaces and one trailing colon
    // allowed. A missing, empty, signed or three-digit group fails.
    for (const auto &c : cases) {
        uint8_t mac[6] = {};
        EXPECT_EQ(hv_ether_aton(c.text, mac), c.ok ? 0 : -1) << c.text;
    }
    uint8_t mac[6];
    ASSERT_EQ(hv_ether_aton("  de:ad:be:ef:0:1 ", mac), 0);
    char out[18];
    // Every byte prints as two lowercase digits, so the output is always 17 characters plus a NUL,
    // which fits out[18].
    ASSERT_EQ(hv_ether_ntoa(mac, out), 0);
    EXPECT_STREQ(out, "de:ad:be:ef:00:01");
    EXPECT_EQ(hv_ether_aton(nullptr, mac), -1);
    EXPECT_EQ(hv_ether_ntoa(nullptr, out), -1);
}

} // namespace
