/*
 * Parses address text into tagged records or raw IPv4/IPv6 values and prints them back, through
 * hv_inet_pton and hv_inet_ntop. Tagged parsing tries dotted IPv4 before IPv6 and stores values as
 * parsed, in network order. The _ho variants convert the IPv4 value with ntohl after parsing or
 * htonl before printing. The normalizers parse and reprint to give canonical text.
 */
#include "runtime/net/addr_text.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/net/addr_pton.h"
#include "runtime/net/internal/net_debug.h"

int xaddr_from_presentation(const char *text, inx_addr_hvt *out)
{
    // Null or empty text returns 0 before out is touched. Otherwise out is typed XADDR_NONE first,
    // so a failed parse leaves it that way.
    if (text == nullptr || *text == '\0')
        return 0;
    out->type = XADDR_NONE;
    uint32_t v4;
    if (hv_inet_pton(AF_INET, text, &v4) == 1) {
        xaddr_from_addr(v4, out);
        return 1;
    }
    in6_addr_hvt v6;
    if (hv_inet_pton(AF_INET6, text, &v6) == 1) {
        xaddr_from_addr6(&v6, out);
        return 1;
    }
    return 0;
}

inx_addr_hvt *xaddr_from_str(const char *text, inx_addr_hvt *out)
{
    return xaddr_from_presentation(text, out) ? out : nullptr;
}

int hvipaddr_from_str(const char *text, inx_addr_hvt *out)
{
    return xaddr_from_presentation(text, out);
}

inx_addr_hvt *xaddr_from_str_no(const char *text, inx_addr_hvt *out)
{
    // Presetting the type also covers null and empty text, which return before the parse would set
    // it.
    out->type = XADDR_NONE;
    return xaddr_from_presentation(text, out) ? out : nullptr;
}

inx_addr_hvt *xaddr_from_str_ho(const char *text, inx_addr_hvt *out)
{
    if (xaddr_from_str_no(text, out) == nullptr)
        return nullptr;
    // Only IPv4 changes order; the IPv6 bytes stay as parsed.
    if (out->type == XADDR_IPV4)
        out->ipv4 = ntohl(out->ipv4);
    return out;
}

int hv_addr_from_str(const char *text, void *out)
{
    return hv_inet_pton(AF_INET, text, out);
}
int hv_addr_from_str_no(const char *text, void *out)
{
    return hv_inet_pton(AF_INET, text, out);
}

int hv_addr_from_str_ho(const char *text, uint32_t *out)
{
    int rc = hv_inet_pton(AF_INET, text, out);
    // out is converted only on success; a failed parse leaves it as it was.
    if (rc == 1)
        *out = ntohl(*out);
    return rc;
}

int hv_addr6_from_str(const char *text, void *out)
{
    return hv_inet_pton(AF_INET6, text, out);
}

int isipxaddr(const char *text)
{
    inx_addr_hvt x;
    return xaddr_from_presentation(text, &x);
}

int isip6addr(const char *text)
{
    inx_addr_hvt x;
    // Dotted IPv4 text parses but is refused by the type check.
    return xaddr_from_presentation(text, &x) && x.type == XADDR_IPV6;
}

static char *to_str_order(const inx_addr_hvt *x, char *buf, size_t size, bool host_order)
{
    if (x->type == XADDR_IPV4) {
        // A host-order value is turned back to network order, since hv_inet_ntop prints bytes in
        // memory order.
        uint32_t v4 = host_order ? htonl(x->ipv4) : x->ipv4;
        return hv_inet_ntop(AF_INET, &v4, buf, size);
    }
    if (x->type == XADDR_IPV6)
        return hv_inet_ntop(AF_INET6, x->bytes, buf, size);
    return nullptr;
}

char *xaddr_to_str(const inx_addr_hvt *x, char *buf, size_t size)
{
    return to_str_order(x, buf, size, false);
}
char *xaddr_to_str_no(const inx_addr_hvt *x, char *buf, size_t size)
{
    return to_str_order(x, buf, size, false);
}
char *hvipaddr_to_str(const inx_addr_hvt *x, char *buf, size_t size)
{
    return to_str_order(x, buf, size, false);
}
char *xaddr_to_str_ho(const inx_addr_hvt *x, char *buf, size_t size)
{
    return to_str_order(x, buf, size, true);
}
char *xaddr_to_str_ntoh(const inx_addr_hvt *x, char *buf, size_t size)
{
    return to_str_order(x, buf, size, true);
}

char *hv_addr_to_str(const void *addr, char *buf, size_t size)
{
    return hv_inet_ntop(AF_INET, addr, buf, size);
}
char *hv_addr_to_str_no(const void *addr, char *buf, size_t size)
{
    return hv_inet_ntop(AF_INET, addr, buf, size);
}

char *hv_addr_to_str_ho(const uint32_t *addr, char *buf, size_t size)
{
    uint32_t v4 = htonl(*addr);
    return hv_inet_ntop(AF_INET, &v4, buf, size);
}

char *hv_addr6_to_str(const void *addr, char *buf, size_t size)
{
    return hv_inet_ntop(AF_INET6, addr, buf, size);
}

char *xaddr_str_normalize(const char *text, char *buf, size_t size)
{
    inx_addr_hvt x;
    if (!xaddr_from_presentation(text, &x)) {
        NET_DEBUG("%s: invalid ipv4/ipv6 address <%s>", "xaddr_str_normalize", text ? text : "(null)");
        return nullptr;
    }
    return xaddr_to_str(&x, buf, size);
}

// The canonical text of an address text of one family; `fn` heads the
// debug line for an invalid one.
static char *normalize_family(const char *fn, int family, const char *text, char *buf, size_t size)
{
    // 16 bytes hold either family's value.
    uint8_t raw[16];
    if (hv_inet_pton(family, text, raw) != 1) {
        NET_DEBUG("%s: invalid %s address <%s>", fn, family == AF_INET ? "ipv4" : "ipv6",
                  text ? text : "(null)");
        return nullptr;
    }
    return hv_inet_ntop(family, raw, buf, size);
}

char *hv_addr_str_normalize(const char *text, char *buf, size_t size)
{
    return normalize_family("hv_addr_str_normalize", AF_INET, text, buf, size);
}

char *hv_addr6_str_normalize(const char *text, char *buf, size_t size)
{
    return normalize_family("hv_addr6_str_normalize", AF_INET6, text, buf, size);
}

bool hv_is_dotted_ipv4(std::string_view text)
{
    // The system's parser, unlike hv_inet_pton, refuses leading zeros,
    // which fw_inet_ntoa never writes.
    const std::string whole(text);
    in_addr parsed{};
    // The length check refuses views that hold a zero byte, which c_str() would otherwise cut
    // short before inet_pton sees the text.
    return whole.size() == std::strlen(whole.c_str()) && inet_pton(AF_INET, whole.c_str(), &parsed) == 1;
}

char *fw_inet_ntoa(char *buf, uint32_t addr)
{
    static char shared[16];
    // A null buf makes every such call share one static 16-byte buffer, which the next such call
    // overwrites.
    char *out = buf ? buf : shared;
    // Bytes are printed in memory order, so addr is read as a network-order value.
    const auto *b = reinterpret_cast<const uint8_t *>(&addr);
    std::snprintf(out, 16, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return out;
}

char *ipaddr(char *buf, uint32_t addr)
{
    return fw_inet_ntoa(buf, addr);
}
