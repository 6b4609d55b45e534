// IPv6 addresses: comparison, ranges, 128-bit arithmetic, masks, networks
// and netmask texts.
#include "runtime/net/xaddr.h"

#include <arpa/inet.h>

#include <cstring>

#include "runtime/net/addr_pton.h"

// The all-zero address ::, the one address hv_addr6_valid rejects.
const in6_addr_hvt hv_in6addr_any = {};
const in6_addr_hvt hv_in6addr_loopback = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
const in6_addr_hvt hv_in6addr_all = {
    {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};

const in6_addr_hvt *hv_zero_addr6()
{
    return &hv_in6addr_any;
}
const in6_addr_hvt *get_in6addr_loopback()
{
    return &hv_in6addr_loopback;
}

// Bytes are stored most significant first, so memcmp over all 16 gives numeric order. The result
// is folded to -1, 0 or 1.
int hv_addr6_cmp(const in6_addr_hvt *a, const in6_addr_hvt *b)
{
    int r = std::memcmp(a->b, b->b, 16);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}
int hv_addr6_eq(const in6_addr_hvt *a, const in6_addr_hvt *b)
{
    return hv_addr6_cmp(a, b) == 0;
}
int hv_addr6_smaller(const in6_addr_hvt *a, const in6_addr_hvt *b)
{
    return hv_addr6_cmp(a, b) < 0;
}
int hv_addr6_smaller_eq(const in6_addr_hvt *a, const in6_addr_hvt *b)
{
    return hv_addr6_cmp(a, b) <= 0;
}
int hv_addr6_bigger(const in6_addr_hvt *a, const in6_addr_hvt *b)
{
    return hv_addr6_cmp(a, b) > 0;
}
int hv_addr6_bigger_eq(const in6_addr_hvt *a, const in6_addr_hvt *b)
{
    return hv_addr6_cmp(a, b) >= 0;
}

int hv_addr6_range_valid(const in6_addr_hvt *low, const in6_addr_hvt *high)
{
    return hv_addr6_cmp(low, high) <= 0;
}

// An inverted range contains nothing. Both bounds are inclusive.
int hv_addr6_isinrange(const in6_addr_hvt *a, const in6_addr_hvt *low, const in6_addr_hvt *high)
{
    return hv_addr6_range_valid(low, high) && hv_addr6_cmp(low, a) <= 0 && hv_addr6_cmp(a, high) <= 0;
}

int hv_addr6_valid(const in6_addr_hvt *a)
{
    return !hv_addr6_eq(a, &hv_in6addr_any);
}
int hv_addr6_is_loopback(const in6_addr_hvt *a)
{
    return hv_addr6_eq(a, &hv_in6addr_loopback);
}
// ff00::/8, tested on the first byte.
int hv_addr6_is_multicast(const in6_addr_hvt *a)
{
    return a->b[0] == 0xff;
}

in6_addr_hvt hv_addr6_apply_mask(in6_addr_hvt a, in6_addr_hvt m)
{
    for (int i = 0; i < 16; ++i)
        a.b[i] &= m.b[i];
    return a;
}

// Sets every bit the mask leaves clear, giving the last address of the network.
in6_addr_hvt hv_addr6_get_broadcast_addr(in6_addr_hvt a, in6_addr_hvt m)
{
    for (int i = 0; i < 16; ++i)
        a.b[i] |= uint8_t(~m.b[i]);
    return a;
}

in6_addr_hvt hv_addr6_invert(in6_addr_hvt a)
{
    for (int i = 0; i < 16; ++i)
        a.b[i] = uint8_t(~a.b[i]);
    return a;
}

// The address as four host-order words, most significant first; the
// arithmetic runs on them with carry from the last word to the first.
static void to_words(const in6_addr_hvt &a, uint32_t w[4])
{
    std::memcpy(w, a.b, 16);
    for (int i = 0; i < 4; ++i)
        w[i] = ntohl(w[i]);
}

// Swaps w in place, so the caller's array no longer holds host-order words afterwards.
static in6_addr_hvt from_words(uint32_t w[4])
{
    in6_addr_hvt a;
    for (int i = 0; i < 4; ++i)
        w[i] = htonl(w[i]);
    std::memcpy(a.b, w, 16);
    return a;
}

// Adds from the least significant word up, keeping bit 32 of each 64-bit sum as the carry. The
// carry out of the top word is dropped, so results wrap modulo 2^128. Example: ::ffff:ffff plus
// ::1 gives word 3 = 0 with carry 1, so ::1:0:0.
in6_addr_hvt hv_addr6_add(in6_addr_hvt a, in6_addr_hvt b)
{
    uint32_t x[4], y[4];
    to_words(a, x);
    to_words(b, y);
    uint64_t carry = 0;
    for (int i = 3; i >= 0; --i) {
        uint64_t sum = uint64_t(x[i]) + y[i] + carry;
        x[i] = uint32_t(sum);
        carry = sum >> 32;
    }
    return from_words(x);
}

// take is formed in 64 bits so a word of 0xffffffff plus a borrow of 1 does not wrap to 0.
// Example: :: minus ::1 borrows through every word and gives all ones.
in6_addr_hvt hv_addr6_sub(in6_addr_hvt a, in6_addr_hvt b)
{
    uint32_t x[4], y[4];
    to_words(a, x);
    to_words(b, y);
    uint32_t borrow = 0;
    for (int i = 3; i >= 0; --i) {
        uint64_t take = uint64_t(y[i]) + borrow;
        borrow = uint64_t(x[i]) < take;
        x[i] = uint32_t(uint64_t(x[i]) - take);
    }
    return from_words(x);
}

static const in6_addr_hvt one6 = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};

in6_addr_hvt hv_addr6_inc(in6_addr_hvt a)
{
    return hv_addr6_add(a, one6);
}
in6_addr_hvt hv_addr6_dec(in6_addr_hvt a)
{
    return hv_addr6_sub(a, one6);
}

// Masked network address plus one.
in6_addr_hvt hv_addr6_get_low_network_boundry(in6_addr_hvt a, in6_addr_hvt m)
{
    return hv_addr6_inc(hv_addr6_apply_mask(a, m));
}

// All host bits set, minus one.
in6_addr_hvt hv_addr6_get_high_network_boundry(in6_addr_hvt a, in6_addr_hvt m)
{
    return hv_addr6_dec(hv_addr6_get_broadcast_addr(a, m));
}

// net is compared as given, so it must already have zero host bits.
int hv_addr6_is_in_network(in6_addr_hvt a, in6_addr_hvt net, in6_addr_hvt m)
{
    in6_addr_hvt masked = hv_addr6_apply_mask(a, m);
    return hv_addr6_eq(&masked, &net);
}

// Full bytes of 0xff, then one byte keeping the top prefix % 8 bits. Example: prefix 20 gives two
// 0xff bytes and 0xff << 4 truncated to 0xf0, i.e. ffff:f000::. 128 or more gives all ones; 0 or
// less gives ::.
in6_addr_hvt hv_addr6_prefix_to_netmask(int prefix)
{
    in6_addr_hvt m = {};
    if (prefix >= 128)
        return hv_in6addr_all;
    if (prefix <= 0)
        return m;
    int full = prefix / 8;
    std::memset(m.b, 0xff, size_t(full));
    if (prefix % 8)
        m.b[full] = uint8_t(0xff << (8 - prefix % 8));
    return m;
}

// Works on the by-value copy and returns it swapped.
in6_addr_hvt hv_addr6_hton(in6_addr_hvt a)
{
    hv_addr6_hton_fast(&a);
    return a;
}

in6_addr_hvt hv_addr6_ntoh(in6_addr_hvt a)
{
    hv_addr6_ntoh_fast(&a);
    return a;
}

// Host and network order differ by the same swap of each word's bytes in
// both directions.
static in6_addr_hvt *swap_word_bytes(in6_addr_hvt *a)
{
    uint32_t w[4];
    to_words(*a, w);
    std::memcpy(a->b, w, 16);
    return a;
}

in6_addr_hvt *hv_addr6_hton_fast(in6_addr_hvt *a)
{
    return swap_word_bytes(a);
}
in6_addr_hvt *hv_addr6_ntoh_fast(in6_addr_hvt *a)
{
    return swap_word_bytes(a);
}

// Compares the words as they lie in memory, with no swap. The order is numeric when the words are
// already in host order, as the _fast conversions leave them.
int hv_addr6_cmp_hton(const in6_addr_hvt *a, const in6_addr_hvt *b)
{
    uint32_t x[4], y[4];
    std::memcpy(x, a->b, 16);
    std::memcpy(y, b->b, 16);
    for (int i = 0; i < 4; ++i)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return 0;
}

// Counts one bits wherever they sit, so non-contiguous masks are not caught here;
// contiguous_prefix checks that.
int ipv6_netmask_to_prefix(const in6_addr_hvt *mask)
{
    int bits = 0;
    for (int i = 0; i < 16; ++i)
        bits += __builtin_popcount(mask->b[i]);
    return bits;
}

// Accepted only when hv_inet_pton returns 1; the parsed address is discarded.
int hv_is_valid_ipv6_addr(const char *text)
{
    in6_addr_hvt a;
    return hv_inet_pton(AF_INET6, text, &a) == 1;
}

int hv_is_valid_ipv6_addr_ex(const char *text, size_t max_chars)
{
    in6_addr_hvt a;
    return hv_inet_pton_ex(AF_INET6, text, max_chars, &a) == 1;
}

// The prefix length of a mask whose one bits run contiguously from the most
// significant bit, or -1.
static int contiguous_prefix(const in6_addr_hvt &m)
{
    // Example: ffff:ff00:: has 24 one bits and rebuilds to itself, giving 24. ff00:ff00:: has 16,
    // but /16 is ffff::, so -1.
    int prefix = ipv6_netmask_to_prefix(&m);
    in6_addr_hvt expected = hv_addr6_prefix_to_netmask(prefix);
    return hv_addr6_eq(&m, &expected) ? prefix : -1;
}

int hv_is_valid_ipv6_netmask_str(const char *text)
{
    return hv_get_ipv6_prefix_from_netmask_str(text) >= 0;
}

int hv_get_ipv6_prefix_from_netmask_str(const char *text)
{
    in6_addr_hvt m;
    // Unparsable text gives -1, as does a non-contiguous mask.
    if (hv_inet_pton(AF_INET6, text, &m) != 1)
        return -1;
    return contiguous_prefix(m);
}

int hv_get_ipv6_netmask_str_from_prefix(int prefix, char *buf, size_t size)
{
    // Prefixes above 128 are refused. Negative ones yield the mask ::, since
    // hv_addr6_prefix_to_netmask maps them to zero. Returns 0 when hv_inet_ntop returns non-null.
    if (prefix > 128)
        return -1;
    in6_addr_hvt m = hv_addr6_prefix_to_netmask(prefix);
    return hv_inet_ntop(AF_INET6, &m, buf, size) ? 0 : -1;
}

int hv_is_valid_ipv6_network(const char *text, int prefix)
{
    in6_addr_hvt a;
    if (prefix < 0 || prefix > 128 || hv_inet_pton(AF_INET6, text, &a) != 1)
        return 0;
    // Masks with the inverted netmask to keep only host bits, which must all be zero. Example:
    // 2001:db8:: with prefix 32 passes, but 2001:db8::1 leaves ::1 and fails. Prefix 128 accepts
    // any address.
    in6_addr_hvt host = hv_addr6_apply_mask(a, hv_addr6_invert(hv_addr6_prefix_to_netmask(prefix)));
    return !hv_addr6_valid(&host);
}
