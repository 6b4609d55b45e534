// Tagged addresses: construction, socket-address conversion, comparison,
// ranges, masks and arithmetic in both byte orders.
#include "runtime/net/xaddr.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/net/internal/net_debug.h"

// A value-initialized record. none_of hands back copies of it as the result for mismatched or
// unsupported types.
const inx_addr_hvt hv_zero_inx_addr = {};

inx_addr_hvt hv_zero_xaddr()
{
    return hv_zero_inx_addr;
}

uaddr_hvt hv_zero_uaddr()
{
    return uaddr_hvt{};
}

static bool is_ip_type(int type)
{
    return type == XADDR_IPV4 || type == XADDR_IPV6;
}

inx_addr_hvt *xaddr_from_addr(uint32_t addr, inx_addr_hvt *out)
{
    // Clears all bytes before storing the IPv4 value, so nothing from an earlier IPv6 value
    // remains in the record.
    std::memset(out->bytes, 0, sizeof out->bytes);
    out->ipv4 = addr;
    out->type = XADDR_IPV4;
    return out;
}

inx_addr_hvt *xaddr_from_addr6(const in6_addr_hvt *addr, inx_addr_hvt *out)
{
    out->ipv6 = *addr;
    out->type = XADDR_IPV6;
    return out;
}

inx_addr_hvt *xaddr_from_addr_pref(const uint32_t *addr, const in6_addr_hvt *addr6, inx_addr_hvt *out,
                                   int pref_type)
{
    // IPv6 wins only when it is asked for and present; otherwise IPv4 comes first, then IPv6. With
    // neither, only the type is set to XADDR_NONE, and the other fields keep what they held.
    if (pref_type == XADDR_IPV6 && addr6)
        return xaddr_from_addr6(addr6, out);
    if (addr)
        return xaddr_from_addr(*addr, out);
    if (addr6)
        return xaddr_from_addr6(addr6, out);
    out->type = XADDR_NONE;
    return out;
}

inx_addr_hvt *xaddr_from_uaddr(const uaddr_hvt *u, inx_addr_hvt *out, int type)
{
    // Any type other than XADDR_IPV6, XADDR_NONE included, yields the IPv4 part.
    if (type == XADDR_IPV6)
        return xaddr_from_addr6(&u->ipv6, out);
    return xaddr_from_addr(u->ipv4, out);
}

inx_addr_hvt *xaddr_from_uaddr_pref(const uaddr_hvt *u, inx_addr_hvt *out, int pref_type)
{
    // An IPv4 part of zero, and an IPv6 part that hv_addr6_valid refuses, both count as absent.
    return xaddr_from_addr_pref(u->ipv4 ? &u->ipv4 : nullptr, hv_addr6_valid(&u->ipv6) ? &u->ipv6 : nullptr,
                                out, pref_type);
}

uaddr_hvt *uaddr_from_xaddr(const inx_addr_hvt *x, uaddr_hvt *out)
{
    *out = uaddr_hvt{};
    if (x->type == XADDR_IPV4) {
        out->ipv4 = x->ipv4;
        return out;
    }
    if (x->type == XADDR_IPV6) {
        out->ipv6 = x->ipv6;
        return out;
    }
    return nullptr;
}

int xaddr_from_sa(const struct sockaddr *sa, inx_addr_hvt *out)
{
    // Only the address is taken; the port, flow and scope fields are dropped. A family other than
    // the two sets XADDR_NONE and returns -1.
    if (sa->sa_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(sa);
        xaddr_from_addr(in->sin_addr.s_addr, out);
        return 0;
    }
    if (sa->sa_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(sa);
        std::memcpy(out->ipv6.b, &in6->sin6_addr, 16);
        out->type = XADDR_IPV6;
        return 0;
    }
    out->type = XADDR_NONE;
    return -1;
}

int xaddr_to_sa(const inx_addr_hvt *x, struct sockaddr *sa, socklen_t *len)
{
    // Only the family and address are written, so the caller sets the port and clears the other
    // fields. For a non-IP record the area is zeroed as a sockaddr_in6, so sa needs room for one,
    // and *len is left alone.
    if (x->type == XADDR_IPV4) {
        auto *in = reinterpret_cast<sockaddr_in *>(sa);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = x->ipv4;
        *len = sizeof(sockaddr_in);
        return 0;
    }
    if (x->type == XADDR_IPV6) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(sa);
        in6->sin6_family = AF_INET6;
        std::memcpy(&in6->sin6_addr, x->ipv6.b, 16);
        *len = sizeof(sockaddr_in6);
        return 0;
    }
    std::memset(sa, 0, sizeof(sockaddr_in6));
    return -1;
}

const uint8_t *xaddr_get_raw_addr(const inx_addr_hvt *x, int *len, int *family)
{
    // The returned pointer aims into x itself and lives as long as x does. An unknown type gives
    // null, length 0 and family -1, each written only where the caller passed a pointer.
    int l = 0, f = -1;
    const uint8_t *raw = nullptr;
    if (x->type == XADDR_IPV4) {
        l = 4;
        f = AF_INET;
        raw = x->bytes;
    } else if (x->type == XADDR_IPV6) {
        l = 16;
        f = AF_INET6;
        raw = x->bytes;
    } else {
        NET_DEBUG("%s: invlid type %d", "xaddr_get_raw_addr", x->type);
    }
    if (len)
        *len = l;
    if (family)
        *family = f;
    return raw;
}

int xaddr_to_buf(const inx_addr_hvt *x, void *buf, size_t size)
{
    // Returns the byte count written, or 0 for a null buffer, a non-IP type or a buffer too small;
    // an IPv6 record into 8 bytes copies nothing.
    if (buf == nullptr)
        return 0;
    if (x->type == XADDR_IPV4 && size >= 4) {
        std::memcpy(buf, x->bytes, 4);
        return 4;
    }
    if (x->type == XADDR_IPV6 && size >= 16) {
        std::memcpy(buf, x->bytes, 16);
        return 16;
    }
    return 0;
}

int xaddr_size(const inx_addr_hvt *x)
{
    if (x == nullptr)
        return 0;
    // Every type but IPv6, XADDR_NONE included, counts as 4 bytes.
    return x->type == XADDR_IPV6 ? 16 : 4;
}

inx_addr_hvt *xaddr_dup(const inx_addr_hvt *x)
{
    // The caller owns the copy and releases it with xaddr_free. The result is null on allocation
    // failure, and x is not read then.
    auto *copy = static_cast<inx_addr_hvt *>(std::malloc(sizeof(inx_addr_hvt)));
    if (copy)
        *copy = *x;
    return copy;
}

void xaddr_free(inx_addr_hvt *x)
{
    std::free(x);
}

int xaddr_valid(const inx_addr_hvt *x)
{
    if (x == nullptr)
        return 0;
    // The all-zero IPv4 value counts as invalid.
    if (x->type == XADDR_IPV4)
        return x->ipv4 != 0;
    if (x->type == XADDR_IPV6)
        return hv_addr6_valid(&x->ipv6);
    return 0;
}

int uaddr_valid(const uaddr_hvt *u)
{
    return u != nullptr && (u->ipv4 != 0 || hv_addr6_valid(&u->ipv6));
}

int xaddr_is_loopback(const inx_addr_hvt *x)
{
    if (x->type == XADDR_IPV4)
        return hv_addr_is_loopback_no(x->ipv4);
    if (x->type == XADDR_IPV6)
        return hv_addr6_is_loopback(&x->ipv6);
    return 0;
}

int hvipaddr_is_loopback(inx_addr_hvt x)
{
    // Takes the record by value and tests the copy.
    return xaddr_is_loopback(&x);
}

// The IPv4 part is in network order, so its first byte carries the
// multicast prefix 1110.
int xaddr_is_multicast(const inx_addr_hvt *x)
{
    if (x->type == XADDR_IPV4)
        return (x->bytes[0] & 0xf0) == 0xe0;
    // IPv6 multicast is any address whose first byte is ff.
    if (x->type == XADDR_IPV6)
        return x->bytes[0] == 0xff;
    return 0;
}

int hv_isv4mappedv6(const struct sockaddr *sa)
{
    // A plain AF_INET address also returns 1. An AF_INET6 one needs the ten zero bytes and two ff
    // bytes of the mapped prefix.
    if (sa->sa_family == AF_INET)
        return 1;
    if (sa->sa_family != AF_INET6)
        return 0;
    const uint8_t *a = reinterpret_cast<const sockaddr_in6 *>(sa)->sin6_addr.s6_addr;
    static const uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(a, prefix, 12) == 0;
}

const uint8_t *hv_get_ipv4mappedv6(const struct sockaddr_in6 *sa)
{
    // Points at the last four bytes without checking the prefix, so it belongs after
    // hv_isv4mappedv6 has returned 1.
    return sa->sin6_addr.s6_addr + 12;
}

static uint32_t sock_name(int fd, bool peer)
{
    // The name is read into a sockaddr_in, and its address comes back in network order. On failure
    // errno is logged and uint32_t(-1) is returned.
    sockaddr_in sa = {};
    socklen_t len = sizeof sa;
    int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr *>(&sa), &len)
                  : getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    if (rc < 0) {
        if (peer)
            NET_ERROR(errno, "Failed to get socket peer name on %d", fd);
        else
            NET_ERROR(errno, "Failed to get my socket name on %d", fd);
        return uint32_t(-1);
    }
    return sa.sin_addr.s_addr;
}

uint32_t mysockaddr(int fd)
{
    return sock_name(fd, false);
}
uint32_t peeraddr(int fd)
{
    return sock_name(fd, true);
}

// Comparison: IPv4 orders before IPv6; records of other types compare by
// their raw bytes and then their type.
static int xaddr_cmp_order(const inx_addr_hvt *a, const inx_addr_hvt *b, bool network_order)
{
    // Between two IP records the type decides first: IPv4 against IPv6 gives -1 whatever the
    // addresses. Only same-type IPv4 pairs depend on the order flag, which picks the host- or
    // network-order compare helper.
    if (is_ip_type(a->type) && is_ip_type(b->type)) {
        if (a->type != b->type)
            return a->type == XADDR_IPV4 ? -1 : 1;
        if (a->type == XADDR_IPV6)
            return hv_addr6_cmp(&a->ipv6, &b->ipv6);
        return network_order ? hv_addr_cmp_no(a->ipv4, b->ipv4) : hv_addr_cmp_ho(a->ipv4, b->ipv4);
    }
    // If either record is not IP, the 16 raw bytes decide and the type only breaks ties, so an
    // XADDR_NONE record is ordered by whatever its bytes hold.
    int r = std::memcmp(a->bytes, b->bytes, 16);
    if (r != 0)
        return r < 0 ? -1 : 1;
    return a->type < b->type ? -1 : a->type > b->type ? 1 : 0;
}

int xaddr_cmp_ho(const inx_addr_hvt *a, const inx_addr_hvt *b)
{
    // xaddr_cmp, xaddr_eq and every comparison without _no take this host-order path.
    return xaddr_cmp_order(a, b, false);
}
int xaddr_cmp(const inx_addr_hvt *a, const inx_addr_hvt *b)
{
    return xaddr_cmp_order(a, b, false);
}
int xaddr_cmp_no(const inx_addr_hvt *a, const inx_addr_hvt *b)
{
    return xaddr_cmp_order(a, b, true);
}
int xaddr_eq(const inx_addr_hvt *a, const inx_addr_hvt *b)
{
    return xaddr_cmp_ho(a, b) == 0;
}
int xaddr_smaller(const inx_addr_hvt *a, const inx_addr_hvt *b)
{
    return xaddr_cmp_ho(a, b) < 0;
}
int xaddr_smaller_ho(const inx_addr_hvt *a, const inx_addr_hvt *b)
{
    return xaddr_cmp_ho(a, b) < 0;
}
int xaddr_smaller_no(const inx_addr_hvt *a, const inx_addr_hvt *b)
{
    return xaddr_cmp_no(a, b) < 0;
}
int xaddr_smaller_eq(const inx_addr_hvt *a, const inx_addr_hvt *b)
{
    return xaddr_cmp_ho(a, b) <= 0;
}
int xaddr_smaller_eq_ho(const inx_addr_hvt *a, const inx_addr_hvt *b)
{
    return xaddr_cmp_ho(a, b) <= 0;
}
int xaddr_smaller_eq_no(const inx_addr_hvt *a, const inx_addr_hvt *b)
{
    return xaddr_cmp_no(a, b) <= 0;
}
int xaddr_bigger(const inx_addr_hvt *a, const inx_addr_hvt *b)
{
    return xaddr_cmp_ho(a, b) > 0;
}
int xaddr_bigger_ho(const inx_addr_hvt *a, const inx_addr_hvt *b)
{
    return xaddr_cmp_ho(a, b) > 0;
}
int xaddr_bigger_no(const inx_addr_hvt *a, const inx_addr_hvt *b)
{
    return xaddr_cmp_no(a, b) > 0;
}
int xaddr_bigger_eq(const inx_addr_hvt *a, const inx_addr_hvt *b)
{
    return xaddr_cmp_ho(a, b) >= 0;
}
int xaddr_bigger_eq_ho(const inx_addr_hvt *a, const inx_addr_hvt *b)
{
    return xaddr_cmp_ho(a, b) >= 0;
}
int xaddr_bigger_eq_no(const inx_addr_hvt *a, const inx_addr_hvt *b)
{
    return xaddr_cmp_no(a, b) >= 0;
}

static int range_valid_order(const inx_addr_hvt *low, const inx_addr_hvt *high, bool network_order)
{
    // Both ends must share one IP type, with low not above high; low equal to high is a valid
    // one-address range.
    return low->type == high->type && is_ip_type(low->type) && xaddr_cmp_order(low, high, network_order) <= 0;
}

static int isinrange_order(const inx_addr_hvt *a, const inx_addr_hvt *low, const inx_addr_hvt *high,
                           bool network_order)
{
    // a must have the range's type, so an IPv4 address is never inside an IPv6 range.
    return range_valid_order(low, high, network_order) && a->type == low->type &&
           xaddr_cmp_order(low, a, network_order) <= 0 && xaddr_cmp_order(a, high, network_order) <= 0;
}

int xaddr_range_valid(const inx_addr_hvt *low, const inx_addr_hvt *high)
{
    return range_valid_order(low, high, false);
}
int xaddr_range_valid_ho(const inx_addr_hvt *low, const inx_addr_hvt *high)
{
    return range_valid_order(low, high, false);
}
int xaddr_range_valid_no(const inx_addr_hvt *low, const inx_addr_hvt *high)
{
    return range_valid_order(low, high, true);
}

int xaddr_isinrange(const inx_addr_hvt *a, const inx_addr_hvt *low, const inx_addr_hvt *high)
{
    return isinrange_order(a, low, high, false);
}
int xaddr_isinrange_ho(const inx_addr_hvt *a, const inx_addr_hvt *low, const inx_addr_hvt *high)
{
    return isinrange_order(a, low, high, false);
}
int xaddr_isinrange_no(const inx_addr_hvt *a, const inx_addr_hvt *low, const inx_addr_hvt *high)
{
    return isinrange_order(a, low, high, true);
}

static inx_addr_hvt none_of()
{
    return hv_zero_inx_addr;
}

// Masks are bitwise, so they need no byte order.
static inx_addr_hvt mask_op(const char *fn, inx_addr_hvt a, inx_addr_hvt mask, bool broadcast)
{
    // Mismatched or non-IP types are logged and give the zero record.
    if (a.type != mask.type) {
        NET_DEBUG("%s: not the same address type %d", fn, a.type);
        return none_of();
    }
    inx_addr_hvt r = a;
    if (a.type == XADDR_IPV4) {
        // The IPv4 result is rebuilt through xaddr_from_addr, which clears the remaining bytes.
        // The IPv6 result replaces the whole 16 bytes of the copy.
        xaddr_from_addr(broadcast ? hv_addr_get_broadcast_addr(a.ipv4, mask.ipv4)
                                  : hv_addr_apply_mask(a.ipv4, mask.ipv4),
                        &r);
    } else if (a.type == XADDR_IPV6) {
        r.ipv6 = broadcast ? hv_addr6_get_broadcast_addr(a.ipv6, mask.ipv6)
                           : hv_addr6_apply_mask(a.ipv6, mask.ipv6);
    } else {
        NET_DEBUG("%s: unsupported type %d", fn, a.type);
        return none_of();
    }
    return r;
}

inx_addr_hvt xaddr_apply_mask(inx_addr_hvt a, inx_addr_hvt mask)
{
    return mask_op("xaddr_apply_mask", a, mask, false);
}

inx_addr_hvt xaddr_get_broadcast_addr(inx_addr_hvt a, inx_addr_hvt mask)
{
    return mask_op("xaddr_get_broadcast_addr", a, mask, true);
}

inx_addr_hvt xaddr_get_low_network_boundry(inx_addr_hvt a, inx_addr_hvt mask)
{
    // One above the masked network value, and in the next function one below the broadcast value,
    // each stepped with the host-order xaddr_inc or xaddr_dec.
    return xaddr_inc(xaddr_apply_mask(a, mask));
}

inx_addr_hvt xaddr_get_high_network_boundry(inx_addr_hvt a, inx_addr_hvt mask)
{
    return xaddr_dec(xaddr_get_broadcast_addr(a, mask));
}

int xaddr_is_in_network(inx_addr_hvt a, inx_addr_hvt net, inx_addr_hvt mask)
{
    // net must already be in masked form and of the same type; an unmasked net never equals the
    // masked address.
    inx_addr_hvt masked = xaddr_apply_mask(a, mask);
    return xaddr_eq(&masked, &net);
}

static uint32_t to_host(uint32_t v, bool network_order)
{
    return network_order ? ntohl(v) : v;
}
static uint32_t from_host(uint32_t v, bool network_order)
{
    return network_order ? htonl(v) : v;
}

static inx_addr_hvt step_order(inx_addr_hvt a, bool network_order, bool up)
{
    inx_addr_hvt r;
    if (a.type == XADDR_IPV4) {
        uint32_t v = to_host(a.ipv4, network_order);
        return *xaddr_from_addr(from_host(up ? v + 1 : v - 1, network_order), &r);
    }
    if (a.type == XADDR_IPV6) {
        r.ipv6 = up ? hv_addr6_inc(a.ipv6) : hv_addr6_dec(a.ipv6);
        r.type = XADDR_IPV6;
        return r;
    }
    return none_of();
}

inx_addr_hvt xaddr_inc(inx_addr_hvt a)
{
    return step_order(a, false, true);
}
inx_addr_hvt xaddr_inc_ho(inx_addr_hvt a)
{
    return step_order(a, false, true);
}
inx_addr_hvt xaddr_inc_no(inx_addr_hvt a)
{
    return step_order(a, true, true);
}
inx_addr_hvt xaddr_dec(inx_addr_hvt a)
{
    return step_order(a, false, false);
}
inx_addr_hvt xaddr_dec_ho(inx_addr_hvt a)
{
    return step_order(a, false, false);
}
inx_addr_hvt xaddr_dec_no(inx_addr_hvt a)
{
    return step_order(a, true, false);
}
inx_addr_hvt hvipaddr_inc(inx_addr_hvt a)
{
    return step_order(a, false, true);
}
inx_addr_hvt hvipaddr_dec(inx_addr_hvt a)
{
    return step_order(a, false, false);
}

static inx_addr_hvt sum_order(const char *fn, inx_addr_hvt a, inx_addr_hvt b, bool network_order, bool add)
{
    if (a.type != b.type) {
        NET_DEBUG("%s: not the same address type %d %d", fn, a.type, b.type);
        return none_of();
    }
    inx_addr_hvt r;
    if (a.type == XADDR_IPV4) {
        uint32_t x = to_host(a.ipv4, network_order), y = to_host(b.ipv4, network_order);
        return *xaddr_from_addr(from_host(add ? x + y : x - y, network_order), &r);
    }
    if (a.type == XADDR_IPV6) {
        r.ipv6 = add ? hv_addr6_add(a.ipv6, b.ipv6) : hv_addr6_sub(a.ipv6, b.ipv6);
        r.type = XADDR_IPV6;
        return r;
    }
    NET_DEBUG("%s: type error - %d", fn, a.type);
    return none_of();
}

// One log tag serves every add or sub variant, whatever its byte order.
static const char add_name[] = "xaddr_add_byte_order";
static const char sub_name[] = "xaddr_sub_byte_order";

inx_addr_hvt xaddr_add(inx_addr_hvt a, inx_addr_hvt b)
{
    return sum_order(add_name, a, b, false, true);
}
inx_addr_hvt xaddr_add_ho(inx_addr_hvt a, inx_addr_hvt b)
{
    return sum_order(add_name, a, b, false, true);
}
inx_addr_hvt xaddr_add_no(inx_addr_hvt a, inx_addr_hvt b)
{
    return sum_order(add_name, a, b, true, true);
}
inx_addr_hvt xaddr_sub(inx_addr_hvt a, inx_addr_hvt b)
{
    return sum_order(sub_name, a, b, false, false);
}
inx_addr_hvt xaddr_sub_ho(inx_addr_hvt a, inx_addr_hvt b)
{
    return sum_order(sub_name, a, b, false, false);
}
inx_addr_hvt xaddr_sub_no(inx_addr_hvt a, inx_addr_hvt b)
{
    return sum_order(sub_name, a, b, true, false);
}
inx_addr_hvt hvipaddr_add(inx_addr_hvt a, inx_addr_hvt b)
{
    return sum_order(add_name, a, b, false, true);
}
inx_addr_hvt hvipaddr_sub(inx_addr_hvt a, inx_addr_hvt b)
{
    return sum_order(sub_name, a, b, false, false);
}

inx_addr_hvt xaddr_invert(inx_addr_hvt a)
{
    inx_addr_hvt r = hv_zero_inx_addr;
    if (a.type == XADDR_IPV4)
        r.ipv4 = ~a.ipv4;
    else if (a.type == XADDR_IPV6)
        r.ipv6 = hv_addr6_invert(a.ipv6);
    r.type = a.type;
    return r;
}

inx_addr_hvt xaddr_prefix_to_netmask(int prefix, int type)
{
    // For a type other than the two IP types, the result is zero with that type kept.
    inx_addr_hvt r = hv_zero_inx_addr;
    if (type == XADDR_IPV4)
        r.ipv4 = hv_addr_prefix_to_netmask(prefix);
    else if (type == XADDR_IPV6)
        r.ipv6 = hv_addr6_prefix_to_netmask(prefix);
    r.type = type;
    return r;
}

// Host and network order differ by the same byte swap in both directions.
static inx_addr_hvt *swap_order(inx_addr_hvt *a)
{
    // Works in place and returns a, which lets hton and ntoh share it. Non-IP records pass
    // unchanged.
    if (a->type == XADDR_IPV4)
        a->ipv4 = htonl(a->ipv4);
    else if (a->type == XADDR_IPV6)
        hv_addr6_hton_fast(&a->ipv6);
    return a;
}

inx_addr_hvt *xaddr_hton_fast(inx_addr_hvt *a)
{
    return swap_order(a);
}
inx_addr_hvt *xaddr_ntoh_fast(inx_addr_hvt *a)
{
    return swap_order(a);
}

inx_addr_hvt xaddr_hton(inx_addr_hvt a)
{
    // Swaps a copy taken by value, leaving the caller's record as it was.
    return *xaddr_hton_fast(&a);
}
inx_addr_hvt xaddr_ntoh(inx_addr_hvt a)
{
    return *xaddr_ntoh_fast(&a);
}
