/*
 * Turns IPv4, IPv6 and tagged addresses into text for log lines. The printers take their buffer
 * from dprint_get_buf, which hands out the calling thread's slots in turn, and they return that
 * slot. A result is therefore overwritten once the same thread has taken enough further slots.
 * HV_IpAddrToIpString instead reuses one buffer of its own per thread.
 */
#include "runtime/net/addr_print.h"

#include <arpa/inet.h>
#include <cstdio>

#include "runtime/net/addr_pton.h"
#include "runtime/thread/tls.h"

namespace {
struct PrintSlots {
    char block[DPRINT_SLOTS * DPRINT_SLOT_SIZE];
    int next;
};
TlsKey *slots_key;
TlsKey *ip_string_key;
// Stands in for a thread whose slots cannot be made, so that a printer
// never hands back NULL for a log line.
thread_local PrintSlots fallback_slots;
} // namespace

char *dprint_get_buf(int *size)
{
    auto *slots = static_cast<PrintSlots *>(__get_TlsVal(&slots_key, sizeof(PrintSlots), nullptr));
    if (slots == nullptr)
        slots = &fallback_slots;
    // next cycles through 0..31: at 31 the slot starts 31*256 = 7936 bytes in, and next wraps to
    // 0.
    char *slot = slots->block + slots->next * DPRINT_SLOT_SIZE;
    slots->next = (slots->next + 1) % DPRINT_SLOTS;
    if (size)
        *size = DPRINT_SLOT_SIZE;
    return slot;
}

static char *print_family(int family, const void *addr)
{
    int size;
    char *slot = dprint_get_buf(&size);
    return hv_inet_ntop(family, addr, slot, size_t(size));
}

char *praddr(uint32_t addr_no)
{
    return print_family(AF_INET, &addr_no);
}
char *debug_print_addr(uint32_t addr_no)
{
    return print_family(AF_INET, &addr_no);
}

char *praddr_ntoh(uint32_t addr_ho)
{
    // hv_inet_ntop reads the bytes in memory order, so a host-order value is swapped first.
    uint32_t addr_no = htonl(addr_ho);
    return print_family(AF_INET, &addr_no);
}

char *praddr6(const void *addr6)
{
    return print_family(AF_INET6, addr6);
}
char *debug_print_addr6(const void *addr6)
{
    return print_family(AF_INET6, addr6);
}

static char *print_tagged(const inx_addr_hvt *x, bool host_order)
{
    if (x->type == XADDR_IPV4)
        return host_order ? praddr_ntoh(x->ipv4) : praddr(x->ipv4);
    if (x->type == XADDR_IPV6)
        return praddr6(x->bytes);
    int size;
    char *slot = dprint_get_buf(&size);
    std::snprintf(slot, size_t(size), "inx invalid type (%d)", x->type);
    return slot;
}

char *prxaddr(const inx_addr_hvt *x)
{
    return print_tagged(x, false);
}
char *debug_print_xaddr(const inx_addr_hvt *x)
{
    return print_tagged(x, false);
}
char *prxaddr_ntoh(const inx_addr_hvt *x)
{
    return print_tagged(x, true);
}

char *debug_print_uaddr(const uaddr_hvt *u)
{
    // Each call takes three slots: one for each part and one for the joined line.
    char *v4 = praddr(u->ipv4);
    char *v6 = praddr6(u->ipv6.b);
    int size;
    char *slot = dprint_get_buf(&size);
    std::snprintf(slot, size_t(size), "4:<%s>, 6:<%s>", v4, v6);
    return slot;
}

char *HV_IpAddrToIpString(uint32_t addr_no)
{
    static thread_local char fallback[256];
    // Each call overwrites this thread's previous result.
    auto *text = static_cast<char *>(__get_TlsVal(&ip_string_key, 256, nullptr));
    if (text == nullptr)
        text = fallback;
    hv_inet_ntop(AF_INET, &addr_no, text, 256);
    return text;
}
