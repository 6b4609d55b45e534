// Host names through the "hosts" symbol table: address of a name, lists of
// addresses, and whether two names or a name and a list meet.
#include <arpa/inet.h>
#include <cstring>

#include "runtime/net/addr_pton.h"
#include "runtime/net/addr_text.h"
#include "runtime/net/internal/net_debug.h"
#include "runtime/resolve/getsym.h"
#include "runtime/resolve/host_names.h"

// Passed as tabs, so only the hosts table is consulted: cached names first, then one resolver
// query per uncached name.
static const char hosts_table[] = "hosts";

// Address text is parsed directly, with no look-up; otherwise the hosts table is used. The result
// is 1 when found, 0 otherwise.
int hostxaddr(const char *text, inx_addr_hvt *out)
{
    if (text == nullptr || *text == '\0')
        return 0;
    if (xaddr_from_presentation(text, out))
        return 1;
    return getsym_ex(text, hosts_table, out) != nullptr;
}

int hostaddr6(const char *text, in6_addr_hvt *out)
{
    if (text == nullptr || *text == '\0')
        return 0;
    if (hv_inet_pton(AF_INET6, text, out) == 1)
        return 1;
    return getsym6(text, hosts_table, out) != nullptr;
}

uint32_t hostaddr(const char *text)
{
    if (text == nullptr || *text == '\0')
        return 0;
    if (isipaddr(text)) {
        uint32_t addr = inet_addr(text);
        return addr == INADDR_NONE ? 0 : addr;
    }
    uint32_t addr;
    return getsym(text, hosts_table, &addr) ? addr : 0;
}

// Returns INADDR_NONE for failure. Address text goes straight to inet_addr, and a null or unknown
// name falls through hostaddr's 0.
uint32_t haddr(const char *text)
{
    if (isipaddr(text))
        return inet_addr(text);
    uint32_t addr = hostaddr(text);
    return addr ? addr : INADDR_NONE;
}

// For address text, writes one result. Otherwise copies the valid cached or resolved addresses, at
// most capacity of them, and logs once when more remain.
int hostaddr_list(const char *text, inx_addr_hvt *out, int capacity)
{
    static const char fn[] = "hostaddr_list";
    if (text == nullptr || *text == '\0' || capacity <= 0)
        return 0;
    if (xaddr_from_presentation(text, &out[0]))
        return 1;
    int n = 0;
    for (getsym_result *r = getsym_list(text, hosts_table); r; r = r->next) {
        if (!xaddr_valid(&r->value))
            continue;
        if (n == capacity) {
            NET_ERROR(0, "%s: max_array size reached (%d)", fn, capacity);
            break;
        }
        out[n++] = r->value;
    }
    return n;
}

// Identical texts match without a look-up. Otherwise up to 16 addresses of each side are compared
// pairwise, and a null side never matches.
int hostcmp(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr)
        return 1;
    if (std::strcmp(a, b) == 0)
        return 0;
    inx_addr_hvt xa[16], xb[16];
    int na = hostaddr_list(a, xa, 16);
    int nb = hostaddr_list(b, xb, 16);
    for (int i = 0; i < na; ++i)
        for (int k = 0; k < nb; ++k)
            if (xaddr_eq(&xa[i], &xb[k]))
                return 0;
    return 1;
}

static int in_list(const char *text, const char *const *list, bool by_address)
{
    // A null text or list, or the word "all" in either place, matches everything.
    if (text == nullptr || list == nullptr || std::strcmp(text, "all") == 0)
        return 1;
    for (; *list; ++list) {
        if (std::strcmp(*list, "all") == 0)
            return 1;
        if (by_address ? hostcmp(text, *list) == 0 : std::strcmp(text, *list) == 0)
            return 1;
    }
    return 0;
}

int host_in(const char *text, const char *const *list)
{
    return in_list(text, list, true);
}
int host_in_by_name(const char *text, const char *const *list)
{
    return in_list(text, list, false);
}
