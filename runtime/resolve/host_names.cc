/*
 * Checks address and mask text, and finds the local host's full name, its domain and its first
 * IPv4 address through the process resolver. The name functions pick the candidate with the most
 * dots, and the address function keeps its last good answer for use when a later look-up fails.
 */
#include "runtime/resolve/host_names.h"

#include <arpa/inet.h>
#include <cstring>

#include "runtime/net/internal/net_debug.h"
#include "runtime/resolve/internal/resolve_hostent.h"
#include "runtime/resolve/internal/resolver_ops.h"
#include "runtime/resolve/netdb_r.h"
#include "runtime/resolve/resolve.h"

uint32_t HV_IpStringToIpAddr(const char *text)
{
    return inet_addr(text);
}

int isipaddr(const char *text)
{
    if (text == nullptr)
        return 0;
    // inet_addr returns INADDR_NONE both on error and for the all-ones address, so that address
    // text is accepted by an explicit comparison.
    return inet_addr(text) != INADDR_NONE || std::strcmp(text, "255.255.255.255") == 0;
}

int HV_IsIpAddr(const char *text)
{
    return isipaddr(text);
}

int isnetmaskaddr(const char *text)
{
    if (text == nullptr || *text == '\0' || !HV_IsIpAddr(text))
        return 0;
    uint32_t host_bits = ~ntohl(inet_addr(text));
    return (host_bits & (host_bits + 1)) == 0;
}

static int count_dots(const char *s)
{
    int n = 0;
    for (; *s; ++s)
        n += *s == '.';
    return n;
}

int HV_GetFQDName(char *buf, size_t size)
{
    char host[1024];
    if (hv__resolver()->get_host_name(host, sizeof host) < 0) {
        NET_DEBUG("HV_GetFQDName: can't gethostname");
        return -1;
    }
    host[sizeof host - 1] = '\0';
    const char *best = host;
    int best_dots = count_dots(host);
    hostent *he = HV_gethostbyname(host);
    if (he == nullptr) {
        NET_DEBUG("HV_GetFQDName: can't gethostbyname(%s)", host);
    } else {
        // The canonical name replaces the host name on a tie of dots, but an alias has to have
        // strictly more dots to replace it.
        if (he->h_name && count_dots(he->h_name) >= best_dots) {
            best = he->h_name;
            best_dots = count_dots(best);
        }
        for (char **alias = he->h_aliases; alias && *alias; ++alias) {
            if (**alias != '\0' && count_dots(*alias) > best_dots) {
                best = *alias;
                best_dots = count_dots(best);
            }
        }
    }
    size_t len = std::strlen(best);
    if (buf == nullptr || len + 1 > size)
        return -1;
    std::memmove(buf, best, len + 1);
    // Returns 0 for a dotted name, 1 for a bare name, and -1 when the name cannot be had or does
    // not fit with its NUL.
    return std::strchr(buf, '.') ? 0 : 1;
}

int HV_GetDomainName(char *buf, size_t size)
{
    char fqdn[1024];
    if (HV_GetFQDName(fqdn, sizeof fqdn) < 0)
        return -1;
    const char *dot = std::strchr(fqdn, '.');
    if (dot == nullptr || buf == nullptr || size == 0)
        return -1;
    // Copies everything after the first dot, truncated to size-1 bytes.
    std::strncpy(buf, dot + 1, size - 1);
    buf[size - 1] = '\0';
    return 0;
}

uint32_t HV_GetLocalAddrByDns()
{
    // The last good answer. It is returned when a later look-up fails, and it is 0 before any
    // success.
    static uint32_t kept;
    char host[1024];
    if (hv__resolver()->get_host_name(host, sizeof host) < 0) {
        NET_ERROR(0, "HV_GetLocalAddrByDns: cannot get my name");
        return uint32_t(-1);
    }
    host[sizeof host - 1] = '\0';
    uint32_t first;
    if (!resolver__hostent_first_ipv4(HV_gethostbyname(host), &first)) {
        NET_ERROR(0, "HV_GetLocalAddrByDns: HV_gethostbyname failed");
        return kept;
    }
    kept = first;
    if (kept == 0 || kept == INADDR_NONE)
        NET_ERROR(0, "HV_GetLocalAddrByDns: cannot get my ipaddr");
    return kept;
}
