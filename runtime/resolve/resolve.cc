/*
 * Performs forward and reverse name look-ups through a table of resolver calls that
 * hv__set_resolver_ops can replace, answering "localhost" (and, for address lists, "localhost6")
 * with loopback addresses when the system does not know them. system_addresses turns getaddrinfo
 * results into a heap array of inx_addr_hvt ended by hv_zero_inx_addr; HvGetaddrinfo returns such
 * arrays and resolver_getaddrinfo_list copies them into one process-wide array. The hostent
 * look-ups return entries owned by the system or by file-level statics that later calls overwrite,
 * while the `_ex` forms write a name into the caller's buffer through getnameinfo. hv_he_newcopy
 * and hv_he_destruct make and release deep heap copies of an entry.
 */
#include "runtime/resolve/resolve.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "runtime/net/addr_print.h"
#include "runtime/net/addr_text.h"
#include "runtime/net/internal/net_debug.h"
#include "runtime/resolve/internal/resolve_hostent.h"
#include "runtime/resolve/internal/resolver_ops.h"

static int system_host_name(char *name, size_t len)
{
    return gethostname(name, len);
}

static const hv_resolver_ops system_ops = {system_host_name, getaddrinfo,     freeaddrinfo,
                                           gethostbyname,    gethostbyname_r, gethostbyaddr};
// Read without any locking by every look-up in this file.
static const hv_resolver_ops *ops = &system_ops;

void hv__set_resolver_ops(const hv_resolver_ops *replacement)
{
    ops = replacement ? replacement : &system_ops;
}
const hv_resolver_ops *hv__resolver()
{
    return ops;
}

static bool is_localhost(const char *name)
{
    return name && std::strcmp(name, "localhost") == 0;
}

// The names HvGetaddrinfo answers itself when the system does not know them.
static bool is_local_name(const char *name)
{
    // "localhost6" is answered only by HvGetaddrinfo's fallback; resolver_getaddrinfo_list and the
    // hostent look-ups fall back for "localhost" alone.
    return is_localhost(name) || (name && std::strcmp(name, "localhost6") == 0);
}

// The system's addresses of name, or NULL; a failure is reported as
// HvGetaddrinfo's unless the name is one it answers itself.
static inx_addr_hvt *system_addresses(const char *name, int pref_type)
{
    addrinfo hints = {};
    hints.ai_family = pref_type == XADDR_IPV4 ? AF_INET : pref_type == XADDR_IPV6 ? AF_INET6 : AF_UNSPEC;
    // Fixing the socket type keeps getaddrinfo from listing each address once per socket type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *res = nullptr;
    int rc = ops->getaddrinfo(name, nullptr, &hints, &res);
    if (rc != 0) {
        // A failure for a local name stays silent here because HvGetaddrinfo goes on to answer it.
        if (!is_local_name(name))
            NET_DEBUG("%s: getaddrinfo failed. reason=%s", "HvGetaddrinfo", gai_strerror(rc));
        return nullptr;
    }
    size_t count = 0;
    for (addrinfo *ai = res; ai; ai = ai->ai_next)
        ++count;
    // One extra slot for the terminator; if calloc fails the caller sees NULL just as for a failed
    // look-up, and res is still freed.
    auto *list = static_cast<inx_addr_hvt *>(std::calloc(count + 1, sizeof(inx_addr_hvt)));
    if (list) {
        size_t i = 0;
        for (addrinfo *ai = res; ai; ai = ai->ai_next)
            xaddr_from_sa(ai->ai_addr, &list[i++]);
        // Set explicitly so the list ends with hv_zero_inx_addr whatever bytes that value holds.
        list[count] = hv_zero_inx_addr;
    }
    ops->freeaddrinfo(res);
    return list;
}

// A resolver that does not know the local host's names still answers them
// with the loopback address: an any-address would make a service meant for
// this host alone listen on every interface.
inx_addr_hvt *HvGetaddrinfo(const char *name, int pref_type)
{
    inx_addr_hvt *list = system_addresses(name, pref_type);
    // A NULL name returns whatever the system answered, with no loopback fallback.
    if (list || name == nullptr)
        return list;
    bool v6 = std::strcmp(name, "localhost6") == 0 || (is_localhost(name) && pref_type == XADDR_IPV6);
    if (!v6 && !is_localhost(name))
        return nullptr;
    // The zeroed second entry has type 0 and ends the list.
    list = static_cast<inx_addr_hvt *>(std::calloc(2, sizeof(inx_addr_hvt)));
    if (list == nullptr)
        return nullptr;
    if (v6)
        xaddr_from_addr6(&hv_in6addr_loopback, &list[0]);
    else
        xaddr_from_addr(htonl(INADDR_LOOPBACK), &list[0]);
    return list;
}

// Both paths of HvGetaddrinfo allocate with calloc, so one free releases either list.
void HvFreeaddrinfo(inx_addr_hvt *list)
{
    std::free(list);
}

// Lists are cut at 8192 addresses; the extra array slot always leaves room for the terminator.
static const size_t list_capacity = 8192;
// Shared by the whole process and rewritten by every successful call, without locking, so a
// returned list lasts only until the next call from any thread.
static inx_addr_hvt address_list[list_capacity + 1];

inx_addr_hvt *resolver_getaddrinfo_list(const char *name, int pref)
{
    static const char fn[] = "resolver_getaddrinfo_list";
    NET_DEBUG("%s: name=%s, pref=%d", fn, name ? name : "NULL", pref);
    if (name == nullptr)
        return nullptr;
    // Preference 1 maps to IPv4 and 2 to IPv6; anything else, 0 or negative included, is passed on
    // as 3.
    inx_addr_hvt *found = system_addresses(name, pref == 1 ? XADDR_IPV4 : pref == 2 ? XADDR_IPV6 : 3);
    if (found) {
        size_t n = 0;
        // Copying stops at the first invalid entry or at capacity, whichever comes first.
        for (; n < list_capacity && xaddr_valid(&found[n]); ++n) {
            address_list[n] = found[n];
            NET_DEBUG("%s: found peer %d %s", fn, int(n), prxaddr(&found[n]));
        }
        address_list[n] = hv_zero_inx_addr;
        HvFreeaddrinfo(found);
        return address_list;
    }
    // Only "localhost" gets the fallback here; "localhost6" and every other unknown name give
    // NULL.
    if (!is_localhost(name)) {
        NET_DEBUG("%s: HvGetaddrinfo failed. ", fn);
        return nullptr;
    }
    NET_DEBUG("%s: localhost --> setting as loopback", fn);
    if (pref > 2)
        return nullptr;
    size_t n = 0;
    if (pref != 1)
        xaddr_from_addr6(&hv_in6addr_loopback, &address_list[n++]);
    if (pref != 2)
        xaddr_from_addr(htonl(INADDR_LOOPBACK), &address_list[n++]);
    address_list[n] = hv_zero_inx_addr;
    return address_list;
}

struct hostent *dns_gethostbyname(const char *name)
{
    NET_DEBUG("dns_gethostbyname: Performing gethostbyname for %s", name ? name : "NULL");
    // No localhost fallback: the result is exactly the system's, held in the system's own static
    // storage.
    return name ? ops->gethostbyname(name) : nullptr;
}

// The entry for "localhost" when the system has none: the host's own name
// with the address 127.0.0.1.
namespace {
// Holds the entry together with every string and array it points to, so the entry owns no heap
// memory; it is process-wide and built without locking.
struct LoopbackEntry {
    bool built;
    char name[257];
    char *aliases[1];
    in_addr_t addr;
    char *addrs[2];
    hostent he;
} loopback;
} // namespace

static hostent *loopback_entry()
{
    if (loopback.built)
        return &loopback.he;
    // Passing one byte less than the array leaves room for the terminator set below; on failure
    // built stays false, so the next call tries again.
    if (ops->get_host_name(loopback.name, sizeof loopback.name - 1) < 0) {
        NET_DEBUG("resolver_retrieve_localhost_hostent: Unable to retrieve local host name");
        return nullptr;
    }
    loopback.name[sizeof loopback.name - 1] = '\0';
    loopback.aliases[0] = nullptr;
    loopback.addr = htonl(INADDR_LOOPBACK);
    loopback.addrs[0] = reinterpret_cast<char *>(&loopback.addr);
    loopback.addrs[1] = nullptr;
    // The entry is named after the host's own name rather than "localhost", with the single
    // address 127.0.0.1.
    loopback.he.h_name = loopback.name;
    loopback.he.h_aliases = loopback.aliases;
    loopback.he.h_addrtype = AF_INET;
    loopback.he.h_length = 4;
    loopback.he.h_addr_list = loopback.addrs;
    loopback.built = true;
    NET_DEBUG("resolver_retrieve_localhost_hostent: Successfully initialized 'localhost' hostent");
    return &loopback.he;
}

struct hostent *resolver_retrieve_hostent_if_localhost(const char *name)
{
    if (name == nullptr) {
        NET_DEBUG("resolver_retrieve_hostent_if_localhost: NULL parameters");
        return nullptr;
    }
    if (!is_localhost(name))
        return nullptr;
    hostent *he = loopback_entry();
    if (he)
        NET_DEBUG("resolver_retrieve_hostent_if_localhost: Resolved 'localhost' hostname to 127.0.0.1");
    else
        NET_DEBUG(
            "resolver_retrieve_hostent_if_localhost: Failed to resolve 'localhost' hostname to 127.0.0.1");
    return he;
}

hostent *resolver__hostent_or_localhost(const char *fn, const char *name, hostent *he)
{
    // An entry counts only when its address list has a first address; an empty list is treated
    // like a miss.
    if (he && he->h_addr_list && he->h_addr_list[0])
        return he;
    // A NULL name never reaches the localhost check.
    he = name ? resolver_retrieve_hostent_if_localhost(name) : nullptr;
    if (he == nullptr)
        NET_DEBUG("%s: Failed to resolve hostname '%s'", fn, name ? name : "NULL");
    return he;
}

struct hostent *resolver_gethostbyname(const char *name)
{
    NET_DEBUG("resolver_gethostbyname: Performing gethostbyname for %s", name ? name : "NULL");
    // Uses the non-reentrant gethostbyname, so a returned system entry is overwritten by the next
    // such call.
    return resolver__hostent_or_localhost("resolver_gethostbyname", name,
                                          name ? ops->gethostbyname(name) : nullptr);
}

namespace {
// A single static entry rewritten by each successful resolver_gethostbyname6 call.
struct Ipv6Entry {
    char name[1025];
    char *aliases[1];
    in6_addr_hvt addr;
    char *addrs[2];
    hostent he;
} ipv6_entry;
} // namespace

struct hostent *resolver_gethostbyname6(const char *name)
{
    static const char fn[] = "resolver_gethostbyname6";
    if (name == nullptr)
        return nullptr;
    NET_DEBUG("%s: Performing getaddrinfo with PF_INET6 for host %s", fn, name);
    addrinfo hints = {};
    hints.ai_family = AF_INET6;
    addrinfo *res = nullptr;
    int rc = ops->getaddrinfo(name, nullptr, &hints, &res);
    if (rc == 0 && res) {
        // Only the first result's address is kept; the cast relies on the hints having asked for
        // AF_INET6.
        std::memcpy(ipv6_entry.addr.b, &reinterpret_cast<sockaddr_in6 *>(res->ai_addr)->sin6_addr, 16);
        ops->freeaddrinfo(res);
    } else if (is_localhost(name)) {
        NET_DEBUG("%s: localhost --> setting as loopback", fn);
        ipv6_entry.addr = hv_in6addr_loopback;
    } else {
        NET_DEBUG("%s: getaddrinfo failed. reason=%s", fn, gai_strerror(rc));
        return nullptr;
    }
    // Names longer than 1024 bytes are cut, and the last byte always stays a terminator.
    std::strncpy(ipv6_entry.name, name, sizeof ipv6_entry.name - 1);
    ipv6_entry.name[sizeof ipv6_entry.name - 1] = '\0';
    ipv6_entry.aliases[0] = nullptr;
    ipv6_entry.addrs[0] = reinterpret_cast<char *>(ipv6_entry.addr.b);
    ipv6_entry.addrs[1] = nullptr;
    ipv6_entry.he.h_name = ipv6_entry.name;
    ipv6_entry.he.h_aliases = ipv6_entry.aliases;
    ipv6_entry.he.h_addrtype = AF_INET6;
    ipv6_entry.he.h_length = 16;
    ipv6_entry.he.h_addr_list = ipv6_entry.addrs;
    NET_DEBUG("%s: addr=%s", fn, praddr6(ipv6_entry.addr.b));
    return &ipv6_entry.he;
}

struct hostent *dns_gethostbyaddr(const void *addr, socklen_t len, int family)
{
    if (addr == nullptr) {
        NET_DEBUG("dns_gethostbyaddr: Null address - return");
        return nullptr;
    }
    NET_DEBUG("dns_gethostbyaddr: Performing gethostbyaddr for %s",
              praddr(*static_cast<const uint32_t *>(addr)));
    // No localhost fallback exists for reverse look-ups; a miss returns the system's NULL.
    return ops->gethostbyaddr(addr, len, family);
}

struct hostent *resolver_gethostbyaddr(const void *addr, socklen_t len, int family)
{
    if (addr == nullptr)
        return nullptr;
    NET_DEBUG("resolver_gethostbyaddr: Performing gethostbyaddr for %s",
              praddr(*static_cast<const uint32_t *>(addr)));
    return ops->gethostbyaddr(addr, len, family);
}

struct hostent *dns_gethostbyxaddr(const inx_addr_hvt *x)
{
    int len, family;
    // A NULL result means the address type has no raw form here, and len and family are then not
    // used.
    const uint8_t *raw = xaddr_get_raw_addr(x, &len, &family);
    if (raw == nullptr) {
        NET_DEBUG("%s: invalid type %d", "dns_gethostbyxaddr", x->type);
        return nullptr;
    }
    return dns_gethostbyaddr(raw, socklen_t(len), family);
}

struct hostent *resolver_gethostbyxaddr(const inx_addr_hvt *x)
{
    int len, family;
    const uint8_t *raw = xaddr_get_raw_addr(x, &len, &family);
    if (raw == nullptr) {
        NET_DEBUG("%s: invlid type %d", "resolver_gethostbyxaddr", x->type);
        return nullptr;
    }
    return resolver_gethostbyaddr(raw, socklen_t(len), family);
}

int resolver_gethostbyaddr_ex(const void *addr, socklen_t len, int family, char *buf, size_t size)
{
    static const char fn[] = "resolver_gethostbyaddr_ex";
    // Checked before buf[0] is written; every early failure after this leaves buf as an empty
    // string.
    if (buf == nullptr || size == 0) {
        NET_DEBUG("%s: invlid input host buffer", fn);
        return -1;
    }
    buf[0] = '\0';
    if (addr == nullptr) {
        NET_DEBUG("%s: Null address - return", fn);
        return -1;
    }
    sockaddr_storage ss = {};
    socklen_t sa_len;
    // For AF_INET the first 4 bytes of addr are copied without looking at len; AF_INET6 demands
    // exactly 16.
    if (family == AF_INET) {
        auto *in = reinterpret_cast<sockaddr_in *>(&ss);
        in->sin_family = AF_INET;
        std::memcpy(&in->sin_addr, addr, 4);
        sa_len = sizeof *in;
    } else if (family == AF_INET6) {
        if (len != 16) {
            NET_DEBUG("%s: len for AF_INET6 should be sizeof(addrp->sin6_addr)(%d)", fn, int(len));
            return -1;
        }
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&ss);
        in6->sin6_family = AF_INET6;
        std::memcpy(&in6->sin6_addr, addr, 16);
        sa_len = sizeof *in6;
    } else {
        NET_DEBUG("%s: invlid type %d", fn, family);
        return -1;
    }
    NET_DEBUG("%s: performing getnameinfo for addr %s", fn,
              family == AF_INET ? praddr(*static_cast<const uint32_t *>(addr)) : praddr6(addr));
    // With flags 0, getnameinfo writes the numeric form when no name is found; a nonzero result is
    // its EAI_ error code.
    return getnameinfo(reinterpret_cast<sockaddr *>(&ss), sa_len, buf, socklen_t(size), nullptr, 0, 0);
}

int resolver_gethostbyxaddr_ex(const inx_addr_hvt *x, char *buf, size_t size)
{
    if (x == nullptr) {
        NET_DEBUG("%s: Null address - return", "resolver_gethostbyxaddr_ex");
        return -1;
    }
    if (x->type == XADDR_IPV4)
        return resolver_gethostbyaddr_ex(x->bytes, 4, AF_INET, buf, size);
    if (x->type == XADDR_IPV6)
        return resolver_gethostbyaddr_ex(x->bytes, 16, AF_INET6, buf, size);
    NET_DEBUG("%s: invlid type %d", "resolver_gethostbyxaddr_ex", x->type);
    return -1;
}

inx_addr_hvt xaddr_from_hostname_ex(const char *name, int pref_type)
{
    inx_addr_hvt x;
    // A literal address is returned as parsed, without any look-up.
    if (xaddr_from_presentation(name, &x))
        return x;
    inx_addr_hvt *list = name ? HvGetaddrinfo(name, pref_type) : nullptr;
    if (list == nullptr)
        return hv_zero_inx_addr;
    // Only the first address is kept; a failed look-up gives hv_zero_inx_addr.
    x = list[0];
    HvFreeaddrinfo(list);
    return x;
}

inx_addr_hvt xaddr_from_hostname(const char *name)
{
    return xaddr_from_hostname_ex(name, 3);
}

// Copies a NULL-ended array: text items up to and including their terminator, other items item_len
// bytes each, e.g. 4 per IPv4 address; a NULL or empty source gives a list holding only the
// terminator, so NULL means an allocation failed.
static char **copy_list(char **src, size_t item_len, bool text)
{
    size_t n = 0;
    while (src && src[n])
        ++n;
    auto **dst = static_cast<char **>(std::calloc(n + 1, sizeof(char *)));
    if (dst == nullptr)
        return nullptr;
    for (size_t i = 0; i < n; ++i) {
        size_t len = text ? std::strlen(src[i]) + 1 : item_len;
        dst[i] = static_cast<char *>(std::malloc(len));
        // Releases every item copied so far and the array, so a failed copy leaves nothing
        // allocated.
        if (dst[i] == nullptr) {
            for (size_t k = 0; k < i; ++k)
                std::free(dst[k]);
            std::free(dst);
            return nullptr;
        }
        std::memcpy(dst[i], src[i], len);
    }
    return dst;
}

static void free_list(char **list)
{
    for (size_t i = 0; list && list[i]; ++i)
        std::free(list[i]);
    std::free(list);
}

struct hostent *hv_he_newcopy(const struct hostent *he)
{
    if (he == nullptr)
        return nullptr;
    auto *copy = static_cast<hostent *>(std::calloc(1, sizeof(hostent)));
    if (copy == nullptr)
        return nullptr;
    copy->h_addrtype = he->h_addrtype;
    copy->h_length = he->h_length;
    copy->h_name = he->h_name ? strdup(he->h_name) : nullptr;
    copy->h_aliases = copy_list(he->h_aliases, 0, true);
    copy->h_addr_list = copy_list(he->h_addr_list, size_t(he->h_length), false);
    // A NULL name in the source is copied as NULL and is not a failure; any failed allocation
    // discards the partial copy.
    if ((he->h_name && copy->h_name == nullptr) || copy->h_aliases == nullptr ||
        copy->h_addr_list == nullptr) {
        // hv_he_destruct copes with the NULL fields a partial copy may hold.
        hv_he_destruct(copy);
        return nullptr;
    }
    return copy;
}

// Meant for entries from hv_he_newcopy, whose name, lists and items are all separate heap blocks.
void hv_he_destruct(struct hostent *he)
{
    if (he == nullptr)
        return;
    std::free(he->h_name);
    free_list(he->h_aliases);
    free_list(he->h_addr_list);
    std::free(he);
}
