/*
 * Builds the own-address record of an identity: a new peer record gets the host's IPv6 and then
 * IPv4 addresses, as the flags ask, each family listed by the runtime and capped at
 * SIC_MAX_MYADDRS, and then the identity's own SIC name. Every failure after the record is made
 * destroys it, so a caller gets either a complete record or null. The record is the caller's and
 * goes back through sic_free_myaddr.
 */
#include "sic/handle/sic_myaddr.h"

#include <vector>

#include "base/debug/debug_gate.h"
#include "runtime/net/local_ifaddrs.h"

// Most addresses taken from one family.
static constexpr int SIC_MAX_MYADDRS = 32768;

// Stores the addresses as the record's list; false when the record could
// not grow (it is then freed).
static bool store(FwPeer **record, const std::vector<inx_addr_hvt> &addrs)
{
    // The call may return another record than the one it was given, so from here on only the
    // returned pointer is kept.
    FwPeer *moved = FwPeer_set_ips(*record, addrs.data(), static_cast<int>(addrs.size()));
    if (!moved) {
        TD_DEBUG_LINE(0, "sic_init_myaddr_ex: could not allocate mem.");
        // The caller then just returns null, with nothing left for it to free.
        FwPeer_destroy(*record);
        *record = nullptr;
        return false;
    }
    *record = moved;
    return true;
}

static std::vector<inx_addr_hvt> ipv6_addrs()
{
    std::vector<inx_addr_hvt> out;
    int count = 0;
    const in6_addr_hvt *list = fw_ipaddrs6_c(&count);
    // A failed listing gives an empty list, which the caller skips; the call as a whole fails only
    // when neither family gives an address.
    if (!list) {
        TD_DEBUG_LINE(0, "sic_init_myaddr_ex: could not get my own IPv6 addresses.");
        return out;
    }
    for (int i = 0; i < count && i < SIC_MAX_MYADDRS; ++i) {
        inx_addr_hvt addr;
        out.push_back(*xaddr_from_addr6(&list[i], &addr));
    }
    return out;
}

static std::vector<inx_addr_hvt> ipv4_addrs()
{
    std::vector<inx_addr_hvt> out;
    int count = 0;
    const uint32_t *list = fw_ipaddrs_c(&count);
    if (!list) {
        TD_DEBUG_LINE(0, "sic_init_myaddr_ex: could not get my own IPv4 addresses.");
        return out;
    }
    for (int i = 0; i < count && i < SIC_MAX_MYADDRS; ++i) {
        inx_addr_hvt addr;
        out.push_back(*xaddr_from_addr(list[i], &addr));
    }
    return out;
}

FwPeer *sic_init_myaddr_ex(SicHandle *handle, int flags)
{
    FwPeer *record = FwPeer_create();
    if (!record) {
        TD_DEBUG_LINE(0, "sic_init_myaddr_ex: could not allocate mem.");
        return nullptr;
    }
    if (flags & SIC_MYADDR_IPV6) {
        std::vector<inx_addr_hvt> addrs = ipv6_addrs();
        if (!addrs.empty() && !store(&record, addrs))
            return nullptr;
    }
    // IPv4 is stored after IPv6, so with both flags an IPv4 list, when there is one, is the last
    // one stored.
    if (flags & SIC_MYADDR_IPV4) {
        std::vector<inx_addr_hvt> addrs = ipv4_addrs();
        if (!addrs.empty() && !store(&record, addrs))
            return nullptr;
    }
    // Flags 0 also end here, since nothing was stored.
    if (getFwPeer_naddrs(record) <= 0) {
        TD_DEBUG_LINE(0, "sic_init_myaddr_ex: can't get any ip address");
        FwPeer_destroy(record);
        return nullptr;
    }
    const char *name = sic_get_my_sic_name(handle);
    // A null handle, or a callback that gives no name or an empty one, yields the local SIC name.
    if (FwPeer_set_sicname(record, sic_is_empty_sic_name(name) ? SIC_LOCAL_SIC_NAME : name) != 0) {
        TD_DEBUG_LINE(0, "sic_init_myaddr_ex: can't set my sic name to peer");
        FwPeer_destroy(record);
        return nullptr;
    }
    return record;
}

FwPeer *sic_init_myaddr(SicHandle *handle)
{
    return sic_init_myaddr_ex(handle, SIC_MYADDR_IPV4);
}

int sic_free_myaddr(FwPeer *record)
{
    FwPeer_destroy(record);
    return 0;
}
