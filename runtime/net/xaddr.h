// IPv4, IPv6 and tagged addresses: construction, conversion to and from
// socket addresses, comparison, ranges, masks, networks and arithmetic.
//
// Byte orders: an IPv6 address is always 16 bytes in network order.  A bare
// IPv4 address is a 32-bit value; functions ending in _ho take and give it in
// host order, those ending in _no in network order.  In a tagged address the
// IPv4 part is in network order, except for the _ho tagged functions, which
// expect a tagged address turned to host order by xaddr_ntoh.
#pragma once

#include <cstddef>
#include <cstdint>

#include <netinet/in.h>
#include <sys/socket.h>

// A plain 16-byte array with alignment 1. It has no scope id or port, so it fits in the union
// below, and passing it by value copies all 16 bytes.
struct in6_addr_hvt {
    uint8_t b[16];
};

// Address types of a tagged address; 0 also ends address lists.
enum { XADDR_NONE = 0, XADDR_IPV4 = 1, XADDR_IPV6 = 2 };

// bytes, ipv4 and ipv6 are three views of the same 16 bytes. ipv4 overlays bytes 0 to 3, so for an
// IPv4 value, bytes 4 to 15 are outside that view. The uint32_t member makes the union 4-aligned,
// and with type the struct takes 20 bytes.
struct inx_addr_hvt {
    union {
        uint8_t bytes[16];
        uint32_t ipv4;
        in6_addr_hvt ipv6;
    };
    // type tells which union view applies. A value-initialized inx_addr_hvt, written as {}, has
    // every byte zero and so has type XADDR_NONE.
    int32_t type;
};

// Dual address: both parts may be present; 0 and :: mean absent.
struct uaddr_hvt {
    // Unlike inx_addr_hvt, the two parts sit side by side rather than overlaid, so both can be
    // held at once without a tag. The struct is 20 bytes, and a value-initialized one has both
    // parts absent.
    uint32_t ipv4;
    in6_addr_hvt ipv6;
};

// These are const objects with external linkage, so each translation unit refers to the same
// object and none may be written through.
extern const inx_addr_hvt hv_zero_inx_addr;
extern const in6_addr_hvt hv_in6addr_any;
extern const in6_addr_hvt hv_in6addr_loopback;
extern const in6_addr_hvt hv_in6addr_all;

// hv_zero_xaddr and hv_zero_uaddr return a fresh copy by value. hv_zero_addr6 and
// get_in6addr_loopback return pointers to const, so callers may read through them but not change
// them.
inx_addr_hvt hv_zero_xaddr();
const in6_addr_hvt *hv_zero_addr6();
const in6_addr_hvt *get_in6addr_loopback();
uaddr_hvt hv_zero_uaddr();

// Construction and conversion of tagged addresses.
inx_addr_hvt *xaddr_from_addr(uint32_t addr, inx_addr_hvt *out);
inx_addr_hvt *xaddr_from_addr6(const in6_addr_hvt *addr, inx_addr_hvt *out);
inx_addr_hvt *xaddr_from_addr_pref(const uint32_t *addr, const in6_addr_hvt *addr6, inx_addr_hvt *out,
                                   int pref_type);
inx_addr_hvt *xaddr_from_uaddr(const uaddr_hvt *u, inx_addr_hvt *out, int type);
inx_addr_hvt *xaddr_from_uaddr_pref(const uaddr_hvt *u, inx_addr_hvt *out, int pref_type);
uaddr_hvt *uaddr_from_xaddr(const inx_addr_hvt *x, uaddr_hvt *out);
int xaddr_from_sa(const struct sockaddr *sa, inx_addr_hvt *out);
// A struct sockaddr is 16 bytes while a sockaddr_in6 is 28, so when x may hold IPv6, the storage
// behind sa needs room for a sockaddr_in6 or a sockaddr_storage.
int xaddr_to_sa(const inx_addr_hvt *x, struct sockaddr *sa, socklen_t *len);
const uint8_t *xaddr_get_raw_addr(const inx_addr_hvt *x, int *len, int *family);
int xaddr_to_buf(const inx_addr_hvt *x, void *buf, size_t size);
int xaddr_size(const inx_addr_hvt *x);
inx_addr_hvt *xaddr_dup(const inx_addr_hvt *x);
void xaddr_free(inx_addr_hvt *x);
inx_addr_hvt xaddr_from_hostname_ex(const char *name, int pref_type);
inx_addr_hvt xaddr_from_hostname(const char *name);
int xaddr_valid(const inx_addr_hvt *x);
int uaddr_valid(const uaddr_hvt *u);
int xaddr_is_loopback(const inx_addr_hvt *x);
int hvipaddr_is_loopback(inx_addr_hvt x);
int xaddr_is_multicast(const inx_addr_hvt *x);
int hv_isv4mappedv6(const struct sockaddr *sa);
const uint8_t *hv_get_ipv4mappedv6(const struct sockaddr_in6 *sa);
// The result is a bare uint32_t, which can hold an IPv4 address only; these two give no IPv6
// result.
uint32_t mysockaddr(int fd);
uint32_t peeraddr(int fd);

// Bare IPv4 addresses.
int hv_addr_cmp_ho(uint32_t a, uint32_t b);
int hv_addr_cmp(uint32_t a, uint32_t b);
int hv_addr_cmp_no(uint32_t a, uint32_t b);
int hv_addr_eq(uint32_t a, uint32_t b);
int hv_addr_bigger_ho(uint32_t a, uint32_t b);
int hv_addr_bigger(uint32_t a, uint32_t b);
int hv_addr_bigger_no(uint32_t a, uint32_t b);
int hv_addr_bigger_eq_ho(uint32_t a, uint32_t b);
int hv_addr_bigger_eq(uint32_t a, uint32_t b);
int hv_addr_bigger_eq_no(uint32_t a, uint32_t b);
int hv_addr_smaller_ho(uint32_t a, uint32_t b);
int hv_addr_smaller(uint32_t a, uint32_t b);
int hv_addr_smaller_no(uint32_t a, uint32_t b);
int hv_addr_smaller_eq_ho(uint32_t a, uint32_t b);
int hv_addr_smaller_eq(uint32_t a, uint32_t b);
int hv_addr_smaller_eq_no(uint32_t a, uint32_t b);
int hv_addr_range_valid_ho(uint32_t low, uint32_t high);
int hv_addr_range_valid(uint32_t low, uint32_t high);
int hv_addr_range_valid_no(uint32_t low, uint32_t high);
int hv_addr_isinrange_ho(uint32_t a, uint32_t low, uint32_t high);
int hv_addr_isinrange(uint32_t a, uint32_t low, uint32_t high);
int hv_addr_isinrange_no(uint32_t a, uint32_t low, uint32_t high);
uint32_t hv_addr_inc_ho(uint32_t a);
uint32_t hv_addr_inc(uint32_t a);
uint32_t hv_addr_inc_no(uint32_t a);
uint32_t hv_addr_dec_ho(uint32_t a);
uint32_t hv_addr_dec(uint32_t a);
uint32_t hv_addr_dec_no(uint32_t a);
uint32_t hv_addr_add_ho(uint32_t a, uint32_t b);
uint32_t hv_addr_add(uint32_t a, uint32_t b);
uint32_t hv_addr_add_no(uint32_t a, uint32_t b);
uint32_t hv_addr_sub_ho(uint32_t a, uint32_t b);
uint32_t hv_addr_sub(uint32_t a, uint32_t b);
uint32_t hv_addr_sub_no(uint32_t a, uint32_t b);
int hv_addr_is_loopback_ho(uint32_t a);
int hv_addr_is_loopback_no(uint32_t a);
int hv_addr_is_loopback(uint32_t a);
int hv_addr_is_multicast(uint32_t a);
uint32_t hv_addr_apply_mask(uint32_t a, uint32_t m);
uint32_t hv_addr_get_broadcast_addr(uint32_t a, uint32_t m);
uint32_t hv_addr_get_low_network_boundry(uint32_t a, uint32_t m);
uint32_t hv_addr_get_high_network_boundry(uint32_t a, uint32_t m);
int hv_addr_is_in_network(uint32_t a, uint32_t net, uint32_t m);
// These three names take the same parameters, in the same order: address, network, mask.
int is_ipaddr_in_network(uint32_t a, uint32_t net, uint32_t m);
int HV_IsIpaddrInNetwork(uint32_t a, uint32_t net, uint32_t m);
uint32_t hv_addr_invert(uint32_t a);
uint32_t hv_zero_addr();
int hv_addr_valid(uint32_t a);
uint32_t hv_addr_prefix_to_netmask(int prefix);

// IPv6 addresses.
int hv_addr6_cmp(const in6_addr_hvt *a, const in6_addr_hvt *b);
int hv_addr6_eq(const in6_addr_hvt *a, const in6_addr_hvt *b);
int hv_addr6_smaller(const in6_addr_hvt *a, const in6_addr_hvt *b);
int hv_addr6_smaller_eq(const in6_addr_hvt *a, const in6_addr_hvt *b);
int hv_addr6_bigger(const in6_addr_hvt *a, const in6_addr_hvt *b);
int hv_addr6_bigger_eq(const in6_addr_hvt *a, const in6_addr_hvt *b);
int hv_addr6_range_valid(const in6_addr_hvt *low, const in6_addr_hvt *high);
int hv_addr6_isinrange(const in6_addr_hvt *a, const in6_addr_hvt *low, const in6_addr_hvt *high);
int hv_addr6_valid(const in6_addr_hvt *a);
int hv_addr6_is_loopback(const in6_addr_hvt *a);
int hv_addr6_is_multicast(const in6_addr_hvt *a);
// These take and return in6_addr_hvt by value, so each call copies 16 bytes per operand and leaves
// the caller's values unchanged.
in6_addr_hvt hv_addr6_apply_mask(in6_addr_hvt a, in6_addr_hvt m);
in6_addr_hvt hv_addr6_get_broadcast_addr(in6_addr_hvt a, in6_addr_hvt m);
in6_addr_hvt hv_addr6_invert(in6_addr_hvt a);
in6_addr_hvt hv_addr6_inc(in6_addr_hvt a);
in6_addr_hvt hv_addr6_dec(in6_addr_hvt a);
in6_addr_hvt hv_addr6_add(in6_addr_hvt a, in6_addr_hvt b);
in6_addr_hvt hv_addr6_sub(in6_addr_hvt a, in6_addr_hvt b);
in6_addr_hvt hv_addr6_get_low_network_boundry(in6_addr_hvt a, in6_addr_hvt m);
in6_addr_hvt hv_addr6_get_high_network_boundry(in6_addr_hvt a, in6_addr_hvt m);
int hv_addr6_is_in_network(in6_addr_hvt a, in6_addr_hvt net, in6_addr_hvt m);
in6_addr_hvt hv_addr6_prefix_to_netmask(int prefix);
in6_addr_hvt hv_addr6_hton(in6_addr_hvt a);
in6_addr_hvt hv_addr6_ntoh(in6_addr_hvt a);
// The _fast forms take and return pointers instead of 16-byte copies.
in6_addr_hvt *hv_addr6_hton_fast(in6_addr_hvt *a);
in6_addr_hvt *hv_addr6_ntoh_fast(in6_addr_hvt *a);
int hv_addr6_cmp_hton(const in6_addr_hvt *a, const in6_addr_hvt *b);
// A mask of 64 leading one bits, ffff:ffff:ffff:ffff::, corresponds to the prefix 64.
int ipv6_netmask_to_prefix(const in6_addr_hvt *mask);
int hv_is_valid_ipv6_addr(const char *text);
int hv_is_valid_ipv6_addr_ex(const char *text, size_t max_chars);
int hv_is_valid_ipv6_netmask_str(const char *text);
int hv_get_ipv6_prefix_from_netmask_str(const char *text);
// buf and size are the caller's storage. INET6_ADDRSTRLEN, 46 bytes, covers every IPv6 text form
// with its NUL.
int hv_get_ipv6_netmask_str_from_prefix(int prefix, char *buf, size_t size);
int hv_is_valid_ipv6_network(const char *text, int prefix);

// Tagged addresses.  The unsuffixed and hvipaddr_ names are the _ho forms.
int xaddr_cmp_ho(const inx_addr_hvt *a, const inx_addr_hvt *b);
int xaddr_cmp(const inx_addr_hvt *a, const inx_addr_hvt *b);
int xaddr_cmp_no(const inx_addr_hvt *a, const inx_addr_hvt *b);
int xaddr_eq(const inx_addr_hvt *a, const inx_addr_hvt *b);
int xaddr_smaller(const inx_addr_hvt *a, const inx_addr_hvt *b);
int xaddr_smaller_ho(const inx_addr_hvt *a, const inx_addr_hvt *b);
int xaddr_smaller_no(const inx_addr_hvt *a, const inx_addr_hvt *b);
int xaddr_smaller_eq(const inx_addr_hvt *a, const inx_addr_hvt *b);
int xaddr_smaller_eq_ho(const inx_addr_hvt *a, const inx_addr_hvt *b);
int xaddr_smaller_eq_no(const inx_addr_hvt *a, const inx_addr_hvt *b);
int xaddr_bigger(const inx_addr_hvt *a, const inx_addr_hvt *b);
int xaddr_bigger_ho(const inx_addr_hvt *a, const inx_addr_hvt *b);
int xaddr_bigger_no(const inx_addr_hvt *a, const inx_addr_hvt *b);
int xaddr_bigger_eq(const inx_addr_hvt *a, const inx_addr_hvt *b);
int xaddr_bigger_eq_ho(const inx_addr_hvt *a, const inx_addr_hvt *b);
int xaddr_bigger_eq_no(const inx_addr_hvt *a, const inx_addr_hvt *b);
int xaddr_range_valid(const inx_addr_hvt *low, const inx_addr_hvt *high);
int xaddr_range_valid_ho(const inx_addr_hvt *low, const inx_addr_hvt *high);
int xaddr_range_valid_no(const inx_addr_hvt *low, const inx_addr_hvt *high);
int xaddr_isinrange(const inx_addr_hvt *a, const inx_addr_hvt *low, const inx_addr_hvt *high);
int xaddr_isinrange_ho(const inx_addr_hvt *a, const inx_addr_hvt *low, const inx_addr_hvt *high);
int xaddr_isinrange_no(const inx_addr_hvt *a, const inx_addr_hvt *low, const inx_addr_hvt *high);
// Network tests, masks and arithmetic take tagged addresses by value, 20 bytes each, so the
// caller's operands are never changed.
int xaddr_is_in_network(inx_addr_hvt a, inx_addr_hvt net, inx_addr_hvt mask);
inx_addr_hvt xaddr_apply_mask(inx_addr_hvt a, inx_addr_hvt mask);
inx_addr_hvt xaddr_get_broadcast_addr(inx_addr_hvt a, inx_addr_hvt mask);
inx_addr_hvt xaddr_get_low_network_boundry(inx_addr_hvt a, inx_addr_hvt mask);
inx_addr_hvt xaddr_get_high_network_boundry(inx_addr_hvt a, inx_addr_hvt mask);
inx_addr_hvt xaddr_inc(inx_addr_hvt a);
inx_addr_hvt xaddr_inc_ho(inx_addr_hvt a);
inx_addr_hvt xaddr_inc_no(inx_addr_hvt a);
inx_addr_hvt xaddr_dec(inx_addr_hvt a);
inx_addr_hvt xaddr_dec_ho(inx_addr_hvt a);
inx_addr_hvt xaddr_dec_no(inx_addr_hvt a);
inx_addr_hvt hvipaddr_inc(inx_addr_hvt a);
inx_addr_hvt hvipaddr_dec(inx_addr_hvt a);
inx_addr_hvt xaddr_add(inx_addr_hvt a, inx_addr_hvt b);
inx_addr_hvt xaddr_add_ho(inx_addr_hvt a, inx_addr_hvt b);
inx_addr_hvt xaddr_add_no(inx_addr_hvt a, inx_addr_hvt b);
inx_addr_hvt xaddr_sub(inx_addr_hvt a, inx_addr_hvt b);
inx_addr_hvt xaddr_sub_ho(inx_addr_hvt a, inx_addr_hvt b);
inx_addr_hvt xaddr_sub_no(inx_addr_hvt a, inx_addr_hvt b);
inx_addr_hvt hvipaddr_add(inx_addr_hvt a, inx_addr_hvt b);
inx_addr_hvt hvipaddr_sub(inx_addr_hvt a, inx_addr_hvt b);
inx_addr_hvt xaddr_invert(inx_addr_hvt a);
// The type picks the width of the mask: a prefix of 64 means ffff:ffff:ffff:ffff:: for IPv6, while
// no IPv4 mask has more than 32 one bits.
inx_addr_hvt xaddr_prefix_to_netmask(int prefix, int type);
// xaddr_hton and xaddr_ntoh return a converted copy; the _fast forms below take and return
// pointers instead.
inx_addr_hvt xaddr_hton(inx_addr_hvt a);
inx_addr_hvt xaddr_ntoh(inx_addr_hvt a);
inx_addr_hvt *xaddr_hton_fast(inx_addr_hvt *a);
inx_addr_hvt *xaddr_ntoh_fast(inx_addr_hvt *a);
