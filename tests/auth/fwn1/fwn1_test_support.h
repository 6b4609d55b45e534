// What the fwn1 tests and fuzz targets share: the method's handlers as an
// older peer's run sees them, and the messages a scripted peer sends.
#pragma once

#include <arpa/inet.h>

#include <string>

#include "auth/fwn1/fwn1.h"
#include "base/set/EncodeSet.h"
#include "base/set/fwobj.h"
#include "runtime/net/xaddr.h"
#include "sic/peer/fwpeer.h"

// The address both ends of a loopback pair know each other by.
inline const char kLoopbackName[] = "127.0.0.1";

// An older peer runs no address exchange in the method: the secure
// channel learnt its address before. This handler gives the run that
// address, then hands every call to the method's own handler.
template <FwConnHandler method> int as_older_peer(FwConn *conn, void *data, int len)
{
    if (getFwPeer_naddrs(conn->sic_peer) <= 0) {
        inx_addr_hvt addr{};
        addr.type = XADDR_IPV4;
        addr.ipv4 = htonl(INADDR_LOOPBACK);
        if (FwPeer *moved = FwPeer_set_ips(conn->sic_peer, &addr, 1))
            conn->sic_peer = moved;
    }
    return method(conn, data, len);
}

// A set as a message on the wire: its 4-byte big-endian length and its
// encoded bytes. The set is destroyed.
inline std::string wire_set(fwset *set)
{
    int len = 0;
    unsigned char *bytes = EncodeFwset(set, &len);
    const uint32_t be = htonl(uint32_t(len));
    std::string out(reinterpret_cast<const char *>(&be), 4);
    out.append(reinterpret_cast<const char *>(bytes), size_t(len));
    FreeEncodedSet(bytes);
    fwobj_destroy(set);
    return out;
}

// An unnamed set with one binary member.
inline fwset *binary_set(const char *member, const std::string &bytes)
{
    fwset *set = fwobj_newlist();
    fwobj_putbinary(set, member, reinterpret_cast<const unsigned char *>(bytes.data()), int(bytes.size()));
    return set;
}
