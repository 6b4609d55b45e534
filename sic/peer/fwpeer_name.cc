// The printable name of a peer record, resolved on first use.
#include <sys/socket.h>

#include <cstring>

#include "base/debug/debug_gate.h"
#include "runtime/net/addr_pton.h"
#include "runtime/net/addr_text.h"
#include "runtime/net/local_addr.h"
#include "runtime/resolve/resolve.h"
#include "sic/peer/fwpeer.h"

// Copies text into the printable name, cut to what the field holds.
static void store_name(FwPeer *peer, const char *text)
{
    strncpy(peer->printable_name, text, FWPEER_NAME_MAX);
    peer->printable_name[FWPEER_NAME_MAX] = '\0';
}

// A reverse name is chosen by whoever runs the name service of the peer's
// address, and the printable name goes into log lines: it is taken only
// when it fits whole and every character is printable ASCII other than a
// blank.
static bool usable_reverse_name(const char *name)
{
    size_t len = strlen(name);
    if (len == 0 || len > FWPEER_NAME_MAX)
        return false;
    for (size_t i = 0; i < len; ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (c <= ' ' || c > '~')
            return false;
    }
    return true;
}

// The numeric text of the first address, or nothing for an unknown type.
static void store_numeric(FwPeer *peer, const inx_addr_hvt *addr)
{
    char text[64];
    if (addr->type == XADDR_IPV4) {
        store_name(peer, fw_inet_ntoa(text, addr->ipv4));
    } else if (addr->type == XADDR_IPV6 && hv_inet_ntop(AF_INET6, addr->bytes, text, sizeof text)) {
        store_name(peer, text);
    } else {
        TD_DEBUG_LINE(0, "FwPeer_name: Unknown IP type: %d.", addr->type);
    }
}

char *FwPeer_name(FwPeer *peer)
{
    if (!peer)
        return const_cast<char *>(get_local_address());
    if (peer->printable_name[0])
        return peer->printable_name;
    static const inx_addr_hvt none = {};
    const inx_addr_hvt *first = peer->naddrs > 0 ? &peer->addrs[0] : &none;
    struct hostent *he = xaddr_valid(first) ? dns_gethostbyxaddr(first) : nullptr;
    if (he && he->h_name && usable_reverse_name(he->h_name))
        store_name(peer, he->h_name);
    else
        store_numeric(peer, first);
    peer->printable_name[FWPEER_NAME_MAX] = '\0';
    return peer->printable_name;
}
