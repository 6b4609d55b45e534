/*
 * Finds the host's own addresses in two ways: by resolving its host name for a primary IPv4 and
 * IPv6 address, kept in function statics once found, and by walking the interfaces, through
 * SIOCGIFCONF ioctls for IPv4 and the getifaddrs list for both families. Every interface call goes
 * through the ops table, which tests can replace. Under a local-address override the public
 * listings skip the interfaces and present the override's bind address. The _c functions gather a
 * list once into a heap cache and drop one repeat of the primary. Most fw_ismyip checks search
 * those caches until fw_myip_destroy frees them.
 */
#include "runtime/net/local_ifaddrs.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "runtime/net/addr_print.h"
#include "runtime/net/internal/interface_ops.h"
#include "runtime/net/internal/net_debug.h"
#include "runtime/net/local_addr.h"
#include "runtime/resolve/internal/resolve_hostent.h"
#include "runtime/resolve/internal/resolver_ops.h"
#include "runtime/resolve/resolve.h"

// ioctl is declared variadic, so its address does not fit the fixed three-argument slot of the ops
// table; this wrapper gives it one.
static int system_ioctl(int fd, unsigned long request, void *arg)
{
    return ioctl(fd, request, arg);
}

static const hv_interface_ops system_ops = {getifaddrs, freeifaddrs, system_ioctl};
// Every getifaddrs, freeifaddrs and interface ioctl in this file goes through this pointer, so a
// replacement installed by hv__set_interface_ops sees all of them.
static const hv_interface_ops *ops = &system_ops;

void hv__set_interface_ops(const hv_interface_ops *replacement)
{
    // The table is kept by pointer, not copied, so a replacement must stay alive while it is
    // installed.
    ops = replacement ? replacement : &system_ops;
}

// FW_RESOLV_DEBUG prints the findings on standard output.
static bool resolv_debug()
{
    // Read on every call rather than once, so setting or clearing the variable takes effect on the
    // next lookup.
    return std::getenv("FW_RESOLV_DEBUG") != nullptr;
}

// Writes a terminator into the last byte because a name that fills the buffer may come back
// without one; on failure an error line is written and false returned.
static bool my_host_name(const char *fn, char *name, size_t size)
{
    if (hv__resolver()->get_host_name(name, size) < 0) {
        NET_ERROR(0, "%s: cannot get my hostname", fn);
        return false;
    }
    name[size - 1] = '\0';
    return true;
}

// 0 whenever the hostent helper reports no IPv4 address, which the callers below treat as a name
// that did not resolve.
static uint32_t first_ipv4(const char *name)
{
    uint32_t addr;
    return resolver__hostent_first_ipv4(resolver_gethostbyname(name), &addr) ? addr : 0;
}

// cached 0 means nothing found yet, so a name that did not resolve is looked up again on every
// call, while a found address is never refreshed. A host name that cannot be read returns
// uint32_t(-1), which is INADDR_NONE, without touching the cache.
uint32_t fw_ipaddr()
{
    static const char fn[] = "fw_ipaddr";
    static uint32_t cached;
    bool debug = resolv_debug();
    if (cached == 0) {
        char name[1024];
        if (!my_host_name(fn, name, sizeof name))
            return uint32_t(-1);
        cached = first_ipv4(name);
        if (cached == INADDR_NONE)
            NET_ERROR(0, "%s: Unable to resolve ipaddr for %s", fn, name);
    }
    if (debug)
        std::printf("%s: Formal IP address is %s\n", fn, praddr(cached));
    return cached;
}

// The same look-up as fw_ipaddr with no cache; 0 and INADDR_NONE are both reported as failure but
// still returned to the caller.
uint32_t fw_ipaddr_nocache()
{
    static const char fn[] = "fw_ipaddr_nocache";
    char name[1024];
    if (!my_host_name(fn, name, sizeof name))
        return uint32_t(-1);
    uint32_t addr = first_ipv4(name);
    if (addr == 0 || addr == INADDR_NONE)
        NET_ERROR(0, "%s: Unable to resolve ipaddr for %s", fn, name);
    if (resolv_debug())
        std::printf("%s: Formal IP address is %s\n", fn, praddr(addr));
    return addr;
}

// done is set only once the name yielded an address list, so a failed attempt returns the zeroed
// pair and is retried on the next call.
uaddr_hvt fw_ipaddr_both(uaddr_hvt *out)
{
    static const char fn[] = "fw_ipaddr_both";
    static uaddr_hvt pair;
    static bool done;
    if (!done) {
        pair = uaddr_hvt{};
        char name[1024] = "";
        inx_addr_hvt *list =
            my_host_name(fn, name, sizeof name) ? resolver_getaddrinfo_list(name, 0) : nullptr;
        if (list) {
            bool have4 = false, have6 = false;
            // The list ends at the first entry xaddr_valid rejects; only the first IPv4 and the
            // first IPv6 entry are kept, e.g. a list of IPv6 A, IPv4 B, IPv6 C gives ipv4 B and
            // ipv6 A.
            for (inx_addr_hvt *x = list; xaddr_valid(x); ++x) {
                if (x->type == XADDR_IPV4 && !have4) {
                    pair.ipv4 = x->ipv4;
                    have4 = true;
                } else if (x->type == XADDR_IPV6 && !have6) {
                    pair.ipv6 = x->ipv6;
                    have6 = true;
                }
            }
            done = true;
        } else if (name[0] != '\0') {
            NET_ERROR(0, "%s: Unable to resolve ipaddr for %s", fn, name);
        }
    }
    if (resolv_debug())
        std::printf("%s: Formal IP address is <%s> <%s>\n", fn, praddr(pair.ipv4), praddr6(pair.ipv6.b));
    if (out)
        *out = pair;
    return pair;
}

// out is :: before anything else, so it stays :: when the name cannot be read or does not resolve;
// otherwise it gets the 16 bytes of the hostent's first address.
in6_addr_hvt *fw_ipaddr6_nocache(in6_addr_hvt *out)
{
    char name[1024];
    *out = hv_in6addr_any;
    if (!my_host_name("fw_ipaddr6_nocache", name, sizeof name))
        return out;
    hostent *he = resolver_gethostbyname6(name);
    if (he)
        std::memcpy(out->b, he->h_addr_list[0], 16);
    return out;
}

in6_addr_hvt *fw_ipaddr6(in6_addr_hvt *out)
{
    static in6_addr_hvt cached;
    static bool done;
    // Unlike fw_ipaddr, the first attempt is cached even when it left ::, so the name is never
    // looked up again.
    if (!done) {
        fw_ipaddr6_nocache(&cached);
        done = true;
    }
    *out = cached;
    return out;
}

inx_addr_hvt fw_ipxaddr(int pref_type)
{
    uaddr_hvt pair = fw_ipaddr_both(nullptr);
    inx_addr_hvt x;
    xaddr_from_uaddr_pref(&pair, &x, pref_type);
    return x;
}

// Rules out both failure values of fw_ipaddr: 0 for a name that did not resolve and INADDR_NONE,
// the uint32_t(-1) it returns when the name cannot be read.
static bool is_valid_primary(uint32_t addr)
{
    return addr != 0 && addr != INADDR_NONE;
}

// Asks the interface configuration `request` (named `what` in the debug
// line under `fn` when it fails) about the interface `name`, into `out`.
static bool query_interface(const char *fn, int fd, unsigned long request, const char *what, const char *name,
                            ifreq *out)
{
    *out = {};
    // Copies all IFNAMSIZ bytes; the only caller passes the ifr_name of an ifreq whose terminator
    // it has already forced.
    std::memcpy(out->ifr_name, name, IFNAMSIZ);
    if (ops->ioctl(fd, request, out) < 0) {
        NET_DEBUG("%s: %s failed\n", fn, what);
        return false;
    }
    return true;
}

// IPv4 interface addresses through the interface configuration.  The
// primary address is put first only when the host's name resolved: a 0
// there would end the list for fw_ismyip.
static int do_get_ipaddrs(uint32_t *addrs, int *count, int include_aliases, int primary_first)
{
    static const char fn[] = "fw_do_get_ipaddrs";
    // *count carries the capacity in and is cleared at once, so every early return below leaves it
    // 0, even one made after the primary was written into addrs[0].
    int capacity = *count, n = 0;
    *count = 0;
    if (addrs == nullptr || capacity <= 0)
        return 0;
    // The primary takes the first slot when asked for and valid, so with capacity 4 at most 3
    // interface addresses follow it; it may also appear again among the interfaces.
    if (primary_first) {
        uint32_t primary = fw_ipaddr();
        if (is_valid_primary(primary))
            addrs[n++] = primary;
    }
    // The socket is only a handle for the interface ioctls and is never bound or connected.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        NET_DEBUG("%s: socket creation failed\n", fn);
        return 0;
    }
    ifconf ifc = {};
    // With ifc_buf NULL and ifc_len 0, SIOCGIFCONF reports in ifc_len the bytes the full list
    // needs; the second call below fills a buffer of that size.
    if (ops->ioctl(fd, SIOCGIFCONF, &ifc) < 0) {
        NET_DEBUG("%s: first SIOCGIFCONF failed\n", fn);
        close(fd);
        return 0;
    }
    size_t size = ifc.ifc_len > 0 ? size_t(ifc.ifc_len) : 0;
    // One extra byte keeps calloc from being asked for 0 bytes when no interface is listed.
    char *buf = static_cast<char *>(std::calloc(1, size + 1));
    if (buf == nullptr) {
        NET_ERROR(0, "%s: failed to allocate space", fn);
        close(fd);
        return 0;
    }
    ifc.ifc_len = int(size);
    ifc.ifc_buf = buf;
    // With a size of 0 there is nothing to fetch and the loop below runs zero times.
    if (size > 0 && ops->ioctl(fd, SIOCGIFCONF, &ifc) < 0) {
        NET_DEBUG("fw_ipaddrs:SIOCGIFCONF failed\n");
        std::free(buf);
        close(fd);
        return 0;
    }
    // Uses the length the kernel filled when it is positive and shorter than the buffer, else the
    // buffer size, so the loop never reads past buf.
    size_t used = ifc.ifc_len > 0 && size_t(ifc.ifc_len) < size ? size_t(ifc.ifc_len) : size;
    // Steps over whole ifreq records only; a trailing partial record is ignored, and the walk
    // stops once capacity entries, the primary included, are held.
    for (size_t off = 0; off + sizeof(ifreq) <= used && n < capacity; off += sizeof(ifreq)) {
        ifreq req;
        std::memcpy(&req, buf + off, sizeof req);
        // Forces a terminator so the strchr below and the copy in query_interface stay within the
        // name.
        req.ifr_name[IFNAMSIZ - 1] = '\0';
        // Alias interfaces carry a colon in their name, such as eth0:1.
        if (!include_aliases && std::strchr(req.ifr_name, ':'))
            continue;
        ifreq flags;
        if (!query_interface(fn, fd, SIOCGIFFLAGS, "SIOCGIFFLAGS", req.ifr_name, &flags))
            continue;
        // Both IFF_UP and IFF_RUNNING must be set; an interface that is up but not running is
        // skipped.
        if ((flags.ifr_flags & (IFF_UP | IFF_RUNNING)) != (IFF_UP | IFF_RUNNING))
            continue;
        ifreq addr;
        if (!query_interface(fn, fd, SIOCGIFADDR, "SIOCGIFADDR", req.ifr_name, &addr))
            continue;
        if (addr.ifr_addr.sa_family != AF_INET)
            continue;
        uint32_t v4 = reinterpret_cast<sockaddr_in *>(&addr.ifr_addr)->sin_addr.s_addr;
        if (v4 != htonl(INADDR_LOOPBACK))
            addrs[n++] = v4;
    }
    std::free(buf);
    close(fd);
    *count = n;
    if (resolv_debug()) {
        std::printf("fw_ipaddrs: IP addresses are: ");
        for (int i = 0; i < n; ++i)
            std::printf("%s ", praddr(addrs[i]));
        std::printf("\n");
    }
    return n;
}

int fw_get_ipaddrs(uint32_t *addrs, int *count, int include_aliases)
{
    // Under an override the interfaces are not consulted: the one entry is the override's IPv4
    // bind address, and include_aliases plays no part.
    if (is_virtual_local_address()) {
        if (addrs == nullptr || *count < 1) {
            *count = 0;
            return 0;
        }
        addrs[0] = get_any_in_addr();
        *count = 1;
        return 1;
    }
    return do_get_ipaddrs(addrs, count, include_aliases, 1);
}

int fw_ipaddrs(uint32_t *addrs, int *count)
{
    return fw_get_ipaddrs(addrs, count, 1);
}

// Only labels the debug output; families without a label print the bare number.
static const char *family_note(int family)
{
    switch (family) {
    case AF_PACKET:
        return " (AF_PACKET)";
    case AF_INET:
        return " (AF_INET)";
    case AF_INET6:
        return " (AF_INET6)";
    default:
        return "";
    }
}

// Addresses of both families through the interface list; type 1 or 2 asks
// for one family, anything else for both.
static int do_get_all_ipaddrs(inx_addr_hvt *addrs, int capacity, int include_aliases, int primary_first,
                              int type)
{
    static const char fn[] = "fw_do_get_all_ipaddrs";
    bool debug = resolv_debug();
    NET_DEBUG("%s: called. naddrs=%d\n", fn, capacity);
    if (addrs == nullptr || capacity <= 0) {
        NET_DEBUG("%s: input validation failed\n", fn);
        return 0;
    }
    // XADDR_IPV6 turns off IPv4 and XADDR_IPV4 turns off IPv6; any other value, such as the 3 that
    // fw_get_ipxaddrs passes, keeps both.
    bool want4 = type != XADDR_IPV6, want6 = type != XADDR_IPV4;
    int n = 0;
    if (primary_first) {
        uaddr_hvt pair = fw_ipaddr_both(nullptr);
        NET_DEBUG("%s: fw_ipaddr_both returned %s %s\n", fn, praddr(pair.ipv4), praddr6(pair.ipv6.b));
        // The IPv4 primary goes first and the IPv6 primary second; a capacity of 1 is filled by
        // the IPv4 primary alone when there is one.
        if (want4 && pair.ipv4 != 0) {
            xaddr_from_addr(pair.ipv4, &addrs[n++]);
            if (capacity == 1) {
                NET_DEBUG("%s: dns1 array max reached (%d)\n", fn, capacity);
                return 1;
            }
        }
        if (want6 && hv_addr6_valid(&pair.ipv6)) {
            xaddr_from_addr6(&pair.ipv6, &addrs[n++]);
            if (n == capacity) {
                NET_DEBUG("%s: dns2 array max reached (%d)\n", fn, capacity);
                return n;
            }
        }
    }
    ifaddrs *list = nullptr;
    // A failing getifaddrs returns 0 even when primary entries were already written.
    if (ops->getifaddrs(&list) < 0) {
        NET_DEBUG("%s: getifaddrs failed\n", fn);
        return 0;
    }
    for (ifaddrs *ifa = list; ifa; ifa = ifa->ifa_next) {
        // Interfaces with no address assigned appear with a null ifa_addr.
        if (ifa->ifa_addr == nullptr)
            continue;
        int family = ifa->ifa_addr->sa_family;
        if (debug)
            std::printf("%s  address family: %d%s\n", ifa->ifa_name, family, family_note(family));
        if (family != AF_INET && family != AF_INET6)
            continue;
        if (!include_aliases && std::strchr(ifa->ifa_name, ':'))
            continue;
        inx_addr_hvt x;
        xaddr_from_sa(ifa->ifa_addr, &x);
        bool loopback = xaddr_is_loopback(&x);
        if (debug)
            std::printf("\taddress: <%s>%s\n", prxaddr(&x), loopback ? " LOOPBACK " : "");
        // Loopback entries of either family, as xaddr_is_loopback judges them, and families not
        // asked for are dropped; no interface flags are checked on this path.
        if (loopback || (x.type == XADDR_IPV4 && !want4) || (x.type == XADDR_IPV6 && !want6))
            continue;
        addrs[n++] = x;
        if (n == capacity) {
            NET_DEBUG("%s: array max reached (%d)\n", fn, capacity);
            break;
        }
    }
    // Frees through the same ops table that produced the list, so a replaced getifaddrs is paired
    // with its own free.
    ops->freeifaddrs(list);
    NET_DEBUG("%s: found %d addresses\n", fn, n);
    return n;
}

int fw_get_ipxaddrs(inx_addr_hvt *addrs, int capacity, int include_aliases)
{
    static const char fn[] = "fw_get_ipxaddrs";
    if (addrs == nullptr || capacity <= 0) {
        NET_DEBUG("%s: input validation failed\n", fn);
        return 0;
    }
    // Without an override the interfaces are walked for both families with the primaries first.
    if (!is_virtual_local_address())
        return do_get_all_ipaddrs(addrs, capacity, include_aliases, 1, 3);
    // Under an override: the IPv6 bind address first when valid, then the IPv4 bind address when
    // nonzero and room is left; with neither set the result is 0.
    in6_addr_hvt any6 = get_any_in6_addr();
    uint32_t any4 = get_any_in_addr();
    int n = 0;
    if (hv_addr6_valid(&any6))
        xaddr_from_addr6(&any6, &addrs[n++]);
    if (any4 != 0 && n < capacity)
        xaddr_from_addr(any4, &addrs[n++]);
    if (resolv_debug())
        std::printf("%s: found virtual local addresses <%s> <%s>\n", fn, praddr(any4), praddr6(any6.b));
    return n;
}

int fw_ipxaddrs(inx_addr_hvt *addrs, int capacity)
{
    return fw_get_ipxaddrs(addrs, capacity, 1);
}

// Bounds every gathered list; the caches allocate one slot more for the zero entry written after
// the last address.
static const int cache_capacity = 32769;

int fw_get_ipaddrs6(in6_addr_hvt *addrs, int capacity, int include_aliases)
{
    static const char fn[] = "fw_get_ipaddrs6";
    if (addrs == nullptr || capacity <= 0) {
        NET_DEBUG("%s: input validation failed\n", fn);
        return 0;
    }
    // This tests the IPv4 override flag; under it the single entry is the IPv6 bind address, which
    // is :: when no IPv6 override address was parsed.
    if (is_virtual_local_address()) {
        addrs[0] = get_any_in6_addr();
        if (resolv_debug())
            std::printf("%s: found virtual local address %s\n", fn, praddr6(addrs[0].b));
        return 1;
    }
    // Gathers IPv6 entries only into a temporary buffer of cache_capacity, then copies the first
    // capacity of them; the buffer is freed before returning.
    auto *all = static_cast<inx_addr_hvt *>(std::calloc(cache_capacity, sizeof(inx_addr_hvt)));
    if (all == nullptr)
        return 0;
    int found = do_get_all_ipaddrs(all, cache_capacity, include_aliases, 1, XADDR_IPV6);
    int n = 0;
    for (; n < found && n < capacity; ++n)
        addrs[n] = all[n].ipv6;
    std::free(all);
    return n;
}

int fw_ipaddrs6(in6_addr_hvt *addrs, int capacity)
{
    return fw_get_ipaddrs6(addrs, capacity, 1);
}

// One cached list: the entries, their count, and whether it was gathered.
template <typename T> struct Cache {
    T *entries;
    int count;
    bool filled;
};

static Cache<uint32_t> cache4;
static Cache<in6_addr_hvt> cache6;
static Cache<inx_addr_hvt> cachex;

// These overloads let drop_primary_repeat compare each element type with its own equality.
static bool same(uint32_t a, uint32_t b)
{
    return a == b;
}
static bool same(const in6_addr_hvt &a, const in6_addr_hvt &b)
{
    return hv_addr6_eq(&a, &b);
}
static bool same(const inx_addr_hvt &a, const inx_addr_hvt &b)
{
    return xaddr_eq(&a, &b);
}

// The primary address comes first and may be listed again among the
// interfaces: one such repeat is dropped.
template <typename T> static void drop_primary_repeat(Cache<T> &c)
{
    // Shifts count - i elements, the zero entry after the last address included, so the list stays
    // terminated: [A, B, A, 0] with count 3 becomes [A, B, 0, 0] with count 2.
    for (int i = 1; i < c.count; ++i) {
        if (same(c.entries[i], c.entries[0])) {
            std::memmove(&c.entries[i], &c.entries[i + 1], sizeof(T) * size_t(c.count - i));
            --c.count;
            return;
        }
    }
}

template <typename T, typename Fill>
static T *cached_list(Cache<T> &c, int *count, const char *alloc_fail, const char *empty, Fill fill)
{
    // Gathered once; a failed allocation leaves filled false, so the next call tries again.
    if (!c.filled) {
        if (c.entries == nullptr)
            c.entries = static_cast<T *>(std::calloc(cache_capacity + 1, sizeof(T)));
        if (c.entries == nullptr) {
            NET_ERROR(0, "%s", alloc_fail);
            *count = 0;
            return nullptr;
        }
        // fill returns at most cache_capacity, so the zero entry written at c.count stays inside
        // the cache_capacity + 1 slots and ends the list for the zero check in fw_ismyip.
        c.count = fill(c.entries);
        c.filled = true;
        std::memset(static_cast<void *>(&c.entries[c.count]), 0, sizeof(T));
        // An empty gather is still marked filled: this call returns NULL with *count 0, and later
        // calls return the buffer with *count 0 without gathering again.
        if (c.count == 0) {
            if (empty)
                NET_ERROR(0, "%s", empty);
            *count = 0;
            return nullptr;
        }
        // Runs after the zero entry is in place, so the shift in drop_primary_repeat carries it
        // down.
        drop_primary_repeat(c);
    }
    *count = c.count;
    return c.entries;
}

uint32_t *fw_ipaddrs_c(int *count)
{
    return cached_list(cache4, count, "fw_ipaddrs_c: calloc failed", "fw_ismyip: fw_ipaddrs() failed",
                       [](uint32_t *e) {
                           // fw_ipaddrs takes the capacity through a pointer and writes back the
                           // count found.
                           int n = cache_capacity;
                           return fw_ipaddrs(e, &n);
                       });
}

in6_addr_hvt *fw_ipaddrs6_c(int *count)
{
    return cached_list(cache6, count, "fw_ipaddrs6_c: calloc failed", nullptr,
                       [](in6_addr_hvt *e) { return fw_ipaddrs6(e, cache_capacity); });
}

inx_addr_hvt *fw_ipxaddrs_c(int *count)
{
    return cached_list(cachex, count, "fw_ipxaddrs_c: calloc failed (sz=655400)",
                       "fw_ipxaddrs_c: fw_ipxaddrs() failed",
                       [](inx_addr_hvt *e) { return fw_ipxaddrs(e, cache_capacity); });
}

template <typename T> static void drop(Cache<T> &c)
{
    std::free(c.entries);
    // Resetting to an empty Cache clears filled and the pointer, so the next _c call allocates and
    // gathers afresh.
    c = Cache<T>{};
}

void fw_myip_destroy()
{
    drop(cache4);
    drop(cache6);
    drop(cachex);
}

int fw_ismyip(uint32_t addr)
{
    int n;
    uint32_t *list = fw_ipaddrs_c(&n);
    // The scan stops at a null list, at n, or at the first zero entry.
    for (int i = 0; list && i < n && list[i] != 0; ++i)
        if (list[i] == addr)
            return 1;
    return 0;
}

int fw_ismyip_nc(uint32_t addr)
{
    // A fresh gather on every call, freed before returning, so interface changes since the cache
    // was filled are seen.
    auto *list = static_cast<uint32_t *>(std::calloc(cache_capacity, sizeof(uint32_t)));
    if (list == nullptr)
        return 0;
    int n = cache_capacity;
    // fw_ipaddrs overwrites n with the number found, 0 on failure, so a failed gather answers 0.
    fw_ipaddrs(list, &n);
    int mine = 0;
    for (int i = 0; i < n && list[i] != 0 && !mine; ++i)
        mine = list[i] == addr;
    std::free(list);
    return mine;
}

int fw_ismyip6(const in6_addr_hvt *addr)
{
    int n;
    in6_addr_hvt *list = fw_ipaddrs6_c(&n);
    // Unlike fw_ismyip there is no stop at a zero entry; a null list answers 0.
    for (int i = 0; list && i < n; ++i)
        if (hv_addr6_eq(&list[i], addr))
            return 1;
    return 0;
}

int fw_ismyip_xaddr(const inx_addr_hvt *x)
{
    // Dispatches on the tag to the cached IPv4 or IPv6 check; any other tag is logged and answers
    // 0.
    if (x->type == XADDR_IPV4)
        return fw_ismyip(x->ipv4);
    if (x->type == XADDR_IPV6)
        return fw_ismyip6(&x->ipv6);
    NET_ERROR(0, "%s: invalid address type (%d)", "fw_ismyip_xaddr", x->type);
    return 0;
}

int fw_ismyip_addr(const uaddr_hvt *u)
{
    // Each half is checked only when that family is present in u, so a zero IPv4 or invalid IPv6
    // part never matches.
    return (u->ipv4 != 0 && fw_ismyip(u->ipv4)) || (hv_addr6_valid(&u->ipv6) && fw_ismyip6(&u->ipv6));
}
