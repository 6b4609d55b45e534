// Reentrant look-ups of the system databases.  Each wrapper keeps its result
// in buffers of the calling thread: a result stays valid until the same
// thread calls the same wrapper again.  NULL when not found.
#pragma once

#include <cstdint>

#include <netdb.h>
#include <rpc/netdb.h>
#include <sys/socket.h>

// Forward look-up; an entry without addresses counts as not found, and
// "localhost" always answers 127.0.0.1.
struct hostent *HV_gethostbyname(const char *name);
struct hostent *HvGethostbyname(const char *name);
struct hostent *HV_gethostbyaddr(const void *addr, socklen_t len, int type);
struct hostent *HvGethostbyaddr(const void *addr, socklen_t len, int type);
struct servent *HV_getservbyname(const char *name, const char *proto);
struct servent *HV_getservbyport(int port, const char *proto);
struct protoent *HV_getprotobyname(const char *name);
struct protoent *HV_getprotobynumber(int proto);
struct netent *HV_getnetbyname(const char *name);
struct netent *HV_getnetbyaddr(uint32_t net, int type);
struct rpcent *HV_getrpcbyname(const char *name);
struct rpcent *HV_getrpcbynumber(int number);

// First IPv4 address of name (network order), 0 when not found.
uint32_t HV_HostNameToIpAddr(const char *name);
const char *HV_IpAddrToHostName(const void *addr, socklen_t len, int type);
