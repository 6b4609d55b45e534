/*
 * Wraps the reentrant `_r` forms of the host, service, protocol, network and RPC database look-ups
 * so that each wrapper returns a pointer into its own thread_local Slot. lookup drives one call
 * with the slot's record and buffer, doubles the buffer while the call reports ERANGE and turns
 * any other nonzero result into NULL. The host wrappers turn glibc's NETDB_INTERNAL-with-ERANGE
 * report into ERANGE so the same retry applies. Forward host look-ups go through the replaceable
 * resolver calls and fall back to the loopback entry for "localhost"; the last two functions
 * reduce a host entry to one address or one name.
 */
#include "runtime/resolve/netdb_r.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "runtime/net/internal/net_debug.h"
#include "runtime/resolve/internal/resolve_hostent.h"
#include "runtime/resolve/internal/resolver_ops.h"
#include "runtime/resolve/resolve.h"

namespace {
// A result record and its data buffer.  The buffer starts at 1025 bytes
// and doubles whenever the system reports it too small, up to a bound that
// no sane database entry reaches.
template <typename Entry> struct Slot {
    Entry entry;
    // The buffer is only ever enlarged, so a thread keeps the largest size any of its look-ups in
    // this slot needed.
    std::vector<char> data = std::vector<char>(1025);
};

// Traced from 1025 bytes: ten doublings reach 524800, which is still under 1048576, so one more
// gives 1049600; the next ERANGE is past the bound and returns NULL.
const size_t max_data = 1 << 20;

template <typename Entry, typename Call> Entry *lookup(Slot<Entry> &slot, Call call)
{
    for (;;) {
        Entry *result = nullptr;
        // The `_r` calls return 0 with result set to the record, or 0 with result NULL when
        // nothing matches.
        int rc = call(&slot.entry, slot.data.data(), slot.data.size(), &result);
        if (rc == ERANGE && slot.data.size() < max_data) {
            slot.data.resize(slot.data.size() * 2);
            continue;
        }
        // A miss, any other error and an ERANGE at the bound all end as NULL.
        return rc == 0 ? result : nullptr;
    }
}
} // namespace

static hostent *forward(const char *fn, const char *name)
{
    // Both forward wrappers share this one slot, so on one thread a call to either overwrites the
    // entry the other returned.
    static thread_local Slot<hostent> slot;
    hostent *he = nullptr;
    if (name) {
        he = lookup(slot, [name](hostent *e, char *buf, size_t len, hostent **result) {
            int h_err = 0;
            int rc = hv__resolver()->gethostbyname_r(name, e, buf, len, result, &h_err);
            // glibc reports a short buffer as NETDB_INTERNAL with errno ERANGE.
            if (rc == 0 && *result == nullptr && h_err == NETDB_INTERNAL && errno == ERANGE)
                return ERANGE;
            return rc;
        });
    }
    // A NULL name or a miss leaves he NULL here; the loopback fallback returns a process-wide
    // entry, not one in this thread's slot.
    return resolver__hostent_or_localhost(fn, name, he);
}

struct hostent *HV_gethostbyname(const char *name)
{
    return forward("HV_gethostbyname", name);
}
struct hostent *HvGethostbyname(const char *name)
{
    return forward("HvGethostbyname", name);
}

struct hostent *HV_gethostbyaddr(const void *addr, socklen_t len, int type)
{
    static thread_local Slot<hostent> slot;
    if (addr == nullptr)
        return nullptr;
    // The lambda captures addr, len and type by reference; it runs only inside this call, so the
    // references stay live.
    return lookup(slot, [&](hostent *e, char *buf, size_t size, hostent **result) {
        int h_err = 0;
        // Reverse look-ups call the system's gethostbyaddr_r directly rather than through
        // hv__resolver().
        int rc = gethostbyaddr_r(addr, len, type, e, buf, size, result, &h_err);
        if (rc == 0 && *result == nullptr && h_err == NETDB_INTERNAL && errno == ERANGE)
            return ERANGE;
        return rc;
    });
}

struct hostent *HvGethostbyaddr(const void *addr, socklen_t len, int type)
{
    // Shares HV_gethostbyaddr's slot, so results of the two overwrite each other on the same
    // thread.
    return HV_gethostbyaddr(addr, len, type);
}

struct servent *HV_getservbyname(const char *name, const char *proto)
{
    static thread_local Slot<servent> slot;
    if (name == nullptr)
        return nullptr;
    return lookup(slot, [&](servent *e, char *buf, size_t len, servent **result) {
        return getservbyname_r(name, proto, e, buf, len, result);
    });
}

// port goes to getservbyport_r unchanged, so it must already be in network byte order as that call
// expects.
struct servent *HV_getservbyport(int port, const char *proto)
{
    static thread_local Slot<servent> slot;
    return lookup(slot, [&](servent *e, char *buf, size_t len, servent **result) {
        return getservbyport_r(port, proto, e, buf, len, result);
    });
}

struct protoent *HV_getprotobyname(const char *name)
{
    static thread_local Slot<protoent> slot;
    if (name == nullptr)
        return nullptr;
    return lookup(slot, [&](protoent *e, char *buf, size_t len, protoent **result) {
        return getprotobyname_r(name, e, buf, len, result);
    });
}

struct protoent *HV_getprotobynumber(int proto)
{
    static thread_local Slot<protoent> slot;
    return lookup(slot, [&](protoent *e, char *buf, size_t len, protoent **result) {
        return getprotobynumber_r(proto, e, buf, len, result);
    });
}

struct netent *HV_getnetbyname(const char *name)
{
    static thread_local Slot<netent> slot;
    if (name == nullptr)
        return nullptr;
    return lookup(slot, [&](netent *e, char *buf, size_t len, netent **result) {
        int h_err = 0;
        // The network database's h_err is read by no one; only the return code and result decide.
        return getnetbyname_r(name, e, buf, len, result, &h_err);
    });
}

struct netent *HV_getnetbyaddr(uint32_t net, int type)
{
    static thread_local Slot<netent> slot;
    return lookup(slot, [&](netent *e, char *buf, size_t len, netent **result) {
        int h_err = 0;
        return getnetbyaddr_r(net, type, e, buf, len, result, &h_err);
    });
}

struct rpcent *HV_getrpcbyname(const char *name)
{
    static thread_local Slot<rpcent> slot;
    if (name == nullptr)
        return nullptr;
    return lookup(slot, [&](rpcent *e, char *buf, size_t len, rpcent **result) {
        return getrpcbyname_r(name, e, buf, len, result);
    });
}

struct rpcent *HV_getrpcbynumber(int number)
{
    static thread_local Slot<rpcent> slot;
    return lookup(slot, [&](rpcent *e, char *buf, size_t len, rpcent **result) {
        return getrpcbynumber_r(number, e, buf, len, result);
    });
}

uint32_t HV_HostNameToIpAddr(const char *name)
{
    uint32_t addr;
    return resolver__hostent_first_ipv4(HV_gethostbyname(name), &addr) ? addr : 0;
}

const char *HV_IpAddrToHostName(const void *addr, socklen_t len, int type)
{
    hostent *he = HV_gethostbyaddr(addr, len, type);
    // h_name points into this thread's reverse-look-up slot and lasts until the next reverse
    // look-up on the thread.
    return he ? he->h_name : nullptr;
}
