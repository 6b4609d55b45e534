// The host's own addresses: its primary IPv4 and IPv6 address by its name,
// the addresses of its network interfaces (cached), and whether an address
// is one of them.  Under a local-address override the host presents the
// configured address instead.
#pragma once

#include <cstdint>

#include "runtime/net/xaddr.h"

// Primary IPv4 address (network order), cached once found; 0 when the
// host's name does not resolve, -1 when it cannot be read.
uint32_t fw_ipaddr();
uint32_t fw_ipaddr_nocache();
// Primary IPv4 and IPv6 address, cached once found; also written to out.
uaddr_hvt fw_ipaddr_both(uaddr_hvt *out);
in6_addr_hvt *fw_ipaddr6(in6_addr_hvt *out);
in6_addr_hvt *fw_ipaddr6_nocache(in6_addr_hvt *out);
inx_addr_hvt fw_ipxaddr(int pref_type);

// Interface addresses, the primary address first.  *count holds the
// capacity on entry and the number found on return, which is also
// returned.  Loopback addresses and interfaces not up and running are left
// out; alias interfaces (names with a colon) only when asked for.
int fw_get_ipaddrs(uint32_t *addrs, int *count, int include_aliases);
int fw_ipaddrs(uint32_t *addrs, int *count);
int fw_get_ipaddrs6(in6_addr_hvt *addrs, int capacity, int include_aliases);
int fw_ipaddrs6(in6_addr_hvt *addrs, int capacity);
int fw_get_ipxaddrs(inx_addr_hvt *addrs, int capacity, int include_aliases);
int fw_ipxaddrs(inx_addr_hvt *addrs, int capacity);

// The cached lists, gathered on first use and kept until fw_myip_destroy.
uint32_t *fw_ipaddrs_c(int *count);
in6_addr_hvt *fw_ipaddrs6_c(int *count);
inx_addr_hvt *fw_ipxaddrs_c(int *count);
void fw_myip_destroy();

int fw_ismyip(uint32_t addr);
int fw_ismyip_nc(uint32_t addr);
int fw_ismyip6(const in6_addr_hvt *addr);
int fw_ismyip_xaddr(const inx_addr_hvt *x);
int fw_ismyip_addr(const uaddr_hvt *u);
