// The own-address record of a SIC identity: a peer record holding the
// host's own addresses and the identity's own SIC name.
#pragma once

#include "sic/handle/sic_handle.h"
#include "sic/peer/fwpeer.h"

enum { SIC_MYADDR_IPV4 = 1, SIC_MYADDR_IPV6 = 2 };

// The record with the host's IPv4 addresses (SIC_MYADDR_IPV4), else, on a
// host without any, its IPv6 addresses (SIC_MYADDR_IPV6); the own SIC name
// or the local one. Null when no address was found or memory runs out.
FwPeer *sic_init_myaddr_ex(SicHandle *handle, int flags);
// The same with the IPv4 addresses alone.
FwPeer *sic_init_myaddr(SicHandle *handle);
int sic_free_myaddr(FwPeer *record);
