// The printable name of a peer as the secure channel's messages show it.
#include <cstring>
#include <string>
#include <vector>

#include "cert/dn/dn_flat.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/handle/sic_handle.h"

// Copies text into buf, cut to its size.
static void put(char *buf, int size, const std::string &text)
{
    size_t n = text.size() < static_cast<size_t>(size) - 1 ? text.size() : static_cast<size_t>(size) - 1;
    memcpy(buf, text.data(), n);
    buf[n] = '\0';
}

// Whether the peer's addresses are all this host's loopback ones: only
// then does the local SIC name stand for this host.
static bool loopback_peer(FwPeer *peer)
{
    int count = getFwPeer_naddrs(peer);
    for (int i = 0; i < count; ++i) {
        inx_addr_hvt addr;
        if (get_peer_addr_ex(peer, i, &addr) != 0 || !xaddr_is_loopback(&addr))
            return false;
    }
    return count > 0;
}

void sic_get_peer_name(FwPeer *peer, char *buf, int size)
{
    if (!buf || size < 1)
        return;
    const char *name = FwPeer_sicname(peer);
    if (sic_is_empty_sic_name(name)) {
        put(buf, size, "");
        return;
    }
    if (sic_is_local_sic_name(name)) {
        put(buf, size, loopback_peer(peer) ? "localhost" : sic__printable(name));
        return;
    }
    std::vector<char> cn(4 * strlen(name) + 64);
    if (fwDN_CN_from_string(name, cn.data(), static_cast<int>(cn.size())) != 0)
        cn[0] = '\0';
    put(buf, size, sic__printable(cn.data()));
}
