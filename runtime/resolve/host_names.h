// IPv4 address texts in the system's inet_addr forms, and the host's own
// fully qualified name, domain and address as the name service sees them.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t HV_IpStringToIpAddr(const char *text);
// 1 when inet_addr accepts the text (including "255.255.255.255").
int isipaddr(const char *text);
int HV_IsIpAddr(const char *text);
// 1 for an address whose one bits run contiguously from the top.
int isnetmaskaddr(const char *text);

// 0 with a name containing a dot, 1 with a name without one, -1 on failure.
int HV_GetFQDName(char *buf, size_t size);
// 0 with the part of the fully qualified name after its first dot, or -1.
int HV_GetDomainName(char *buf, size_t size);
// The first address of the host's own name; -1 when the name cannot be read.
uint32_t HV_GetLocalAddrByDns();
