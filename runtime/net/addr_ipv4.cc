// Bare IPv4 addresses: comparison, ranges, arithmetic, masks and networks.
#include "runtime/net/xaddr.h"

#include <arpa/inet.h>

static const uint32_t loopback_ho = 0x7f000001u;

// Yields -1, 0 or 1 rather than a difference, which could not fit an int for far-apart addresses.
int hv_addr_cmp_ho(uint32_t a, uint32_t b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}
int hv_addr_cmp(uint32_t a, uint32_t b)
{
    return hv_addr_cmp_ho(a, b);
}
// Both values are swapped to host order first, since raw network-order words on a little-endian
// host do not compare in address order.
int hv_addr_cmp_no(uint32_t a, uint32_t b)
{
    return hv_addr_cmp_ho(ntohl(a), ntohl(b));
}
int hv_addr_eq(uint32_t a, uint32_t b)
{
    return a == b;
}

int hv_addr_bigger_ho(uint32_t a, uint32_t b)
{
    return hv_addr_cmp_ho(a, b) > 0;
}
int hv_addr_bigger(uint32_t a, uint32_t b)
{
    return hv_addr_cmp_ho(a, b) > 0;
}
int hv_addr_bigger_no(uint32_t a, uint32_t b)
{
    return hv_addr_cmp_no(a, b) > 0;
}
int hv_addr_bigger_eq_ho(uint32_t a, uint32_t b)
{
    return hv_addr_cmp_ho(a, b) >= 0;
}
int hv_addr_bigger_eq(uint32_t a, uint32_t b)
{
    return hv_addr_cmp_ho(a, b) >= 0;
}
int hv_addr_bigger_eq_no(uint32_t a, uint32_t b)
{
    return hv_addr_cmp_no(a, b) >= 0;
}
int hv_addr_smaller_ho(uint32_t a, uint32_t b)
{
    return hv_addr_cmp_ho(a, b) < 0;
}
int hv_addr_smaller(uint32_t a, uint32_t b)
{
    return hv_addr_cmp_ho(a, b) < 0;
}
int hv_addr_smaller_no(uint32_t a, uint32_t b)
{
    return hv_addr_cmp_no(a, b) < 0;
}
int hv_addr_smaller_eq_ho(uint32_t a, uint32_t b)
{
    return hv_addr_cmp_ho(a, b) <= 0;
}
int hv_addr_smaller_eq(uint32_t a, uint32_t b)
{
    return hv_addr_cmp_ho(a, b) <= 0;
}
int hv_addr_smaller_eq_no(uint32_t a, uint32_t b)
{
    return hv_addr_cmp_no(a, b) <= 0;
}

int hv_addr_range_valid_ho(uint32_t low, uint32_t high)
{
    return low <= high;
}
int hv_addr_range_valid(uint32_t low, uint32_t high)
{
    return low <= high;
}
int hv_addr_range_valid_no(uint32_t low, uint32_t high)
{
    return ntohl(low) <= ntohl(high);
}

// An inverted range (low above high) contains nothing, so the result is 0 whatever a is. Bounds
// are inclusive.
int hv_addr_isinrange_ho(uint32_t a, uint32_t low, uint32_t high)
{
    return low <= high && low <= a && a <= high;
}
int hv_addr_isinrange(uint32_t a, uint32_t low, uint32_t high)
{
    return hv_addr_isinrange_ho(a, low, high);
}
int hv_addr_isinrange_no(uint32_t a, uint32_t low, uint32_t high)
{
    return hv_addr_isinrange_ho(ntohl(a), ntohl(low), ntohl(high));
}

uint32_t hv_addr_inc_ho(uint32_t a)
{
    return a + 1;
}
uint32_t hv_addr_inc(uint32_t a)
{
    return a + 1;
}
uint32_t hv_addr_inc_no(uint32_t a)
{
    return htonl(ntohl(a) + 1);
}
uint32_t hv_addr_dec_ho(uint32_t a)
{
    return a - 1;
}
uint32_t hv_addr_dec(uint32_t a)
{
    return a - 1;
}
uint32_t hv_addr_dec_no(uint32_t a)
{
    return htonl(ntohl(a) - 1);
}
uint32_t hv_addr_add_ho(uint32_t a, uint32_t b)
{
    return a + b;
}
uint32_t hv_addr_add(uint32_t a, uint32_t b)
{
    return a + b;
}
uint32_t hv_addr_add_no(uint32_t a, uint32_t b)
{
    return htonl(ntohl(a) + ntohl(b));
}
uint32_t hv_addr_sub_ho(uint32_t a, uint32_t b)
{
    return a - b;
}
uint32_t hv_addr_sub(uint32_t a, uint32_t b)
{
    return a - b;
}
uint32_t hv_addr_sub_no(uint32_t a, uint32_t b)
{
    return htonl(ntohl(a) - ntohl(b));
}

int hv_addr_is_loopback_ho(uint32_t a)
{
    return a == loopback_ho;
}
int hv_addr_is_loopback_no(uint32_t a)
{
    return ntohl(a) == loopback_ho;
}
// Takes a network-order value, like the _no variant.
int hv_addr_is_loopback(uint32_t a)
{
    return ntohl(a) == loopback_ho;
}
int hv_addr_is_multicast(uint32_t a)
{
    return (a & 0xf0000000u) == 0xe0000000u;
}

uint32_t hv_addr_apply_mask(uint32_t a, uint32_t m)
{
    return a & m;
}
uint32_t hv_addr_get_broadcast_addr(uint32_t a, uint32_t m)
{
    return a | ~m;
}
uint32_t hv_addr_get_low_network_boundry(uint32_t a, uint32_t m)
{
    return (a & m) + 1;
}
uint32_t hv_addr_get_high_network_boundry(uint32_t a, uint32_t m)
{
    return (a | ~m) - 1;
}
// net is compared unmasked, so it must already have zero host bits.
int hv_addr_is_in_network(uint32_t a, uint32_t net, uint32_t m)
{
    return (a & m) == net;
}
int is_ipaddr_in_network(uint32_t a, uint32_t net, uint32_t m)
{
    return (a & m) == net;
}
int HV_IsIpaddrInNetwork(uint32_t a, uint32_t net, uint32_t m)
{
    return (a & m) == net;
}
uint32_t hv_addr_invert(uint32_t a)
{
    return ~a;
}
uint32_t hv_zero_addr()
{
    return 0;
}
int hv_addr_valid(uint32_t a)
{
    return a != 0;
}

// Returns the mask in network order. 32 or more gives all ones; 0 or less gives 0, which also
// keeps the shift under 32 bits. Prefix 24 shifts ~0 left by 8 to 0xffffff00 before htonl.
uint32_t hv_addr_prefix_to_netmask(int prefix)
{
    if (prefix >= 32)
        return 0xffffffffu;
    return htonl(prefix <= 0 ? 0 : ~0u << (32 - prefix));
}
