// Forward and reverse name look-ups over the system resolver.  Look-ups of
// the name "localhost" never fail: when the system does not know it, the
// loopback addresses stand in.
#pragma once

#include <cstddef>
#include <cstdint>

#include <netdb.h>
#include <sys/socket.h>

#include "runtime/net/xaddr.h"

// Heap array of the addresses of name ended by a type-0 entry; preferred
// type 1 asks for IPv4, 2 for IPv6, anything else for both.  Release with
// HvFreeaddrinfo.
inx_addr_hvt *HvGetaddrinfo(const char *name, int pref_type);
void HvFreeaddrinfo(inx_addr_hvt *list);
// The process-wide list of name's addresses ended by a type-0 entry, or
// NULL; preference 1 IPv4 only, 0 (and above 2) both families.
inx_addr_hvt *resolver_getaddrinfo_list(const char *name, int pref);

struct hostent *dns_gethostbyname(const char *name);
struct hostent *resolver_gethostbyname(const char *name);
struct hostent *resolver_gethostbyname6(const char *name);
struct hostent *resolver_retrieve_hostent_if_localhost(const char *name);
struct hostent *dns_gethostbyaddr(const void *addr, socklen_t len, int family);
struct hostent *resolver_gethostbyaddr(const void *addr, socklen_t len, int family);
struct hostent *dns_gethostbyxaddr(const inx_addr_hvt *x);
struct hostent *resolver_gethostbyxaddr(const inx_addr_hvt *x);
// getnameinfo's result (0 success) with the name in buf.
int resolver_gethostbyaddr_ex(const void *addr, socklen_t len, int family, char *buf, size_t size);
int resolver_gethostbyxaddr_ex(const inx_addr_hvt *x, char *buf, size_t size);

// Deep heap copy of a host entry and its release.
struct hostent *hv_he_newcopy(const struct hostent *he);
void hv_he_destruct(struct hostent *he);
