// Peer records and the addresses they hold, for the tests of peer lookups.
#pragma once

#include <arpa/inet.h>

#include <memory>

#include "sic/peer/fwpeer.h"

struct PeerDeleter {
    void operator()(FwPeer *p) const { FwPeer_destroy(p); }
};
using Peer = std::unique_ptr<FwPeer, PeerDeleter>;

// An IPv4 address from its dotted text.
inline inx_addr_hvt v4(const char *text)
{
    inx_addr_hvt a = {};
    inet_pton(AF_INET, text, a.bytes);
    a.type = 1;
    return a;
}

// An IPv6 address from its text.
inline inx_addr_hvt v6(const char *text)
{
    inx_addr_hvt a = {};
    inet_pton(AF_INET6, text, a.bytes);
    a.type = 2;
    return a;
}
