// The library's layer over the system's socket calls: one-call wrappers,
// socket settings, routing contexts, and blocking listen, accept and
// connect for TCP over IPv4 and IPv6 and for Unix-domain sockets.
#pragma once

#include <cstdint>

#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>

#include "runtime/net/xaddr.h"

// Bind option of connect and listen calls.
enum { BINDOPT_VR = 1, BINDOPT_IPADDR = 2 };
struct fw_bindopt {
    int32_t kind;
    // BINDOPT_VR: routing context, -1 any; BINDOPT_IPADDR: IPv4 address in
    // network order.
    int32_t value;
    int32_t reserved;
    in6_addr_hvt addr6; // BINDOPT_IPADDR: local IPv6 address
};

// Listen flags of the fw_establish family and of fw_getaddrinfo.
enum { FW_LISTEN_REUSEADDR = 0x2, FW_LISTEN_LOOPBACK = 0x100 };
// Flags of the Unix-domain functions.
enum { FW_UNIX_ABSTRACT = 0x1, FW_UNIX_NONBLOCK = 0x2 };

// The first result of fw_getaddrinfo.
struct fw_addrinfo_t {
    int32_t socktype;
    int32_t family;
    int32_t protocol;
    int32_t addrlen;
    uint8_t addr[28];
};

// System-call wrappers: each returns what its call returns, errno as left.
int SkSocket(int family, int type, int protocol);
int SkConnect(int fd, const struct sockaddr *addr, socklen_t len);
int SkAccept(int fd, struct sockaddr *addr, socklen_t *len);
ssize_t SkRead(int fd, void *buf, size_t len);
ssize_t SkWrite(int fd, const void *buf, size_t len);
int SkClose(int fd);
int SkSelect(int count, fd_set *rd, fd_set *wr, fd_set *ex, struct timeval *timeout);
int SkIoctl(int fd, unsigned long request, void *arg);
int SkFcntl(int fd, int cmd, long arg);
int SkError();
void SkSetError(int value);

// Socket settings.
int SkSetSendSize(int fd, int bytes);
int SkSetReceiveSize(int fd, int bytes);
int SkGetSendSize(int fd);
int SkGetReceiveSize(int fd);
int SkSetTCP_NODELAY(int fd, int value);
int SkBytesToRead(int fd);
// 1, or 0 on failure.  SkSetNonBlock leaves O_NONBLOCK as the only file
// status flag; SkSetBlock keeps the others.
int SkSetNonBlock(int fd);
int SkSetBlock(int fd);
// Waits until fd is readable (dir 0) or writable (other); NULL waits without
// limit.  Reading: the bytes waiting (0 when the peer closed); writing: 1;
// 0 on time-out; -1 on failure.
int SkWaitOnFd(int fd, int dir, const struct timeval *timeout);

// Routing contexts (used only where the kernel supports them).
int SkSetVRAny(int fd);
int SkGetVR(int fd, int *ctx);
int SkSetVR(int fd, int ctx);
int SkGetProcPidVR(pid_t pid, unsigned *ctx);
int SkGetProcVR(unsigned *ctx);
int SkSetProcPidVR(pid_t pid, unsigned ctx);
int SkSetProcVR(unsigned ctx);

// Blocking functions.
int handle_bind_opts(int fd, const fw_bindopt *opt, int server);
int is_ipv4_supported();
int is_ipv6_supported();
int fw_get_connection(int listen_fd);
int fw_get_connected_tcp(const inx_addr_hvt *dst, int port, int timeout);
int fw_callsocket_addr_bindopt(const inx_addr_hvt *dst, int port, int timeout, void *unused,
                               const fw_bindopt *opt);
int fw_callsocket_addr(const inx_addr_hvt *dst, int port, int timeout, void *unused);
int fw_callsocket_bindopt(int family, const char *host, int port, int timeout, void *unused,
                          const fw_bindopt *opt);
int fw_callsocket_ex(int family, const char *host, int port, int timeout, void *unused);
int fw_callsocket(const char *host, int port, int timeout, void *unused);
int fw_callsocket_noauth_bindopt(int family, const char *host, int port, int timeout, void *unused, int value,
                                 const fw_bindopt *opt);
int fw_callsocket_noauth_ex(int family, const char *host, int port, int timeout, void *unused, int value);
int fw_callsocket_noauth(const char *host, int port, int timeout, void *unused, int value);
int fw_establish_withxaddr_bindopt(const inx_addr_hvt *addr, int port, int flags, int override_flag,
                                   int backlog, const fw_bindopt *opt);
int fw_establish_withaddr_bindopt(uint32_t addr_ho, int port, int flags, int override_flag, int backlog,
                                  const fw_bindopt *opt);
int fw_establish_withaddr(uint32_t addr_ho, int port, int flags, int override_flag, int backlog);
int fw_establish_bindopt(int port, int flags, int override_flag, int backlog, const fw_bindopt *opt);
int fw_establish(int port, int flags, int override_flag, int backlog);
int fw_establish_ipv6(int family, const char *host, const char *service, int flags, int override_flag,
                      int backlog);
int fw_getaddrinfo(int family, const char *host, const char *service, int flags, int override_flag,
                   fw_addrinfo_t *out);

// Unix-domain sockets.
struct sockaddr_un;
int fw_set_unix_saddr(struct sockaddr_un *sa, socklen_t *len, const char *path, int flags);
int fw_get_connected_unix_ex(const char *path, int flags, int type, void *unused, int do_connect);
int fw_get_connected_unix(const char *path, int flags, int type, void *unused);
int fw_establish_unix(const char *path, int flags, int type, void *unused, int backlog);
