// Client sockets, non-blocking connects that report their outcome in exactly
// one handler call, accepting, and the address queries of connections.
//
// A connect's handler learns the outcome once: (connection, opaque, 0) when
// connected, (null, opaque, 0) when the socket could not be made or the
// connect could not start, failed or timed out. A connect call that returns
// null has already told the handler and has closed the socket it was given or
// made; the caller cleans up only in the handler. Two calls return null
// without telling the handler: a single-stack connect given no destination
// (the socket given to it stays the caller's) and a connect by name whose name
// does not resolve (its socket is closed).
#pragma once

#include <cstdint>

#include "runtime/conn/fwasync.h"

// Creating client sockets (family 1 IPv4, 2 IPv6; low port 0 any, -1 a
// reserved port, else exactly that port).
int fwasync_create_socket_bindopt_ex(int family, int low_port, FwConnHandler handler, void *opaque, int *fd,
                                     const fw_bindopt *bindopt);
int fwasync_create_socket_ex(int family, int low_port, FwConnHandler handler, void *opaque, int *fd);
int fwasync_create_socket_ipv6(int family, int low_port, FwConnHandler handler, void *opaque, int *fd);
int fwasync_create_socket_bindopt(int low_port, FwConnHandler handler, void *opaque, int *fd,
                                  const fw_bindopt *bindopt);
int fwasync_create_socket(int low_port, FwConnHandler handler, void *opaque, int *fd);

// Connecting a new socket. Ports in network order, time-outs in ms (0 none).
FwConn *fwasync_connect_e_bindopt_ex(fwd_env *env, const inx_addr_hvt *dst, uint16_t port, int low_port,
                                     FwConnHandler handler, void *opaque, int timeout,
                                     const fw_bindopt *bindopt);
FwConn *fwasync_connect_e_ex(fwd_env *env, const inx_addr_hvt *dst, uint16_t port, int low_port,
                             FwConnHandler handler, void *opaque, int timeout);
FwConn *fwasync_connect_ex(const inx_addr_hvt *dst, uint16_t port, int low_port, FwConnHandler handler,
                           void *opaque, int timeout);
FwConn *fwasync_connect_bindopt_ex(const inx_addr_hvt *dst, uint16_t port, int low_port,
                                   FwConnHandler handler, void *opaque, int timeout,
                                   const fw_bindopt *bindopt);
FwConn *fwasync_connect_e(fwd_env *env, uint32_t addr, uint16_t port, int low_port, FwConnHandler handler,
                          void *opaque, int timeout);
FwConn *fwasync_connect_e_bindopt(fwd_env *env, uint32_t addr, uint16_t port, int low_port,
                                  FwConnHandler handler, void *opaque, int timeout,
                                  const fw_bindopt *bindopt);
FwConn *fwasync_connect(uint32_t addr, uint16_t port, int low_port, FwConnHandler handler, void *opaque,
                        int timeout);
FwConn *fwasync_connect_bindopt(uint32_t addr, uint16_t port, int low_port, FwConnHandler handler,
                                void *opaque, int timeout, const fw_bindopt *bindopt);

// Connecting a socket the caller made; the socket belongs to the call.
FwConn *fwasync_make_connection_e_bindopt_ex(fwd_env *env, int fd, const inx_addr_hvt *dst, uint16_t port,
                                             FwConnHandler handler, void *opaque, int timeout,
                                             const fw_bindopt *bindopt);
FwConn *fwasync_make_connection_e_ex(fwd_env *env, int fd, const inx_addr_hvt *dst, uint16_t port,
                                     FwConnHandler handler, void *opaque, int timeout);
FwConn *fwasync_make_connection_ex(int fd, const inx_addr_hvt *dst, uint16_t port, FwConnHandler handler,
                                   void *opaque, int timeout);
FwConn *fwasync_make_connection_bindopt_ex(int fd, const inx_addr_hvt *dst, uint16_t port,
                                           FwConnHandler handler, void *opaque, int timeout,
                                           const fw_bindopt *bindopt);
FwConn *fwasync_make_connection_e(fwd_env *env, int fd, uint32_t addr, uint16_t port, FwConnHandler handler,
                                  void *opaque, int timeout);
FwConn *fwasync_make_connection(int fd, uint32_t addr, uint16_t port, FwConnHandler handler, void *opaque,
                                int timeout);
FwConn *fwasync_make_connection_e_bindopt(fwd_env *env, int fd, uint32_t addr, uint16_t port,
                                          FwConnHandler handler, void *opaque, int timeout,
                                          const fw_bindopt *bindopt);
FwConn *fwasync_make_connection_bindopt(int fd, uint32_t addr, uint16_t port, FwConnHandler handler,
                                        void *opaque, int timeout, const fw_bindopt *bindopt);

// Dual-stack connects. Family mask: 0x1 IPv4, 0x2 IPv6. A socket pair holds
// the IPv4 socket first and the IPv6 socket second, 0 where none was made.
FwConn *fwasync_connect_e_bindopt_wrp(fwd_env *env, const uaddr_hvt *dst, uint16_t port, int low_port,
                                      FwConnHandler handler, void *opaque, int timeout,
                                      const fw_bindopt *bindopt, int mask);
int fwasync_create_socket_bindopt_wrp(int mask, int low_port, FwConnHandler handler, void *opaque, int *pair,
                                      const fw_bindopt *bindopt);
FwConn *fwasync_make_connection_e_bindopt_wrp(fwd_env *env, int *pair, const uaddr_hvt *dst, uint16_t port,
                                              FwConnHandler handler, void *opaque, int timeout,
                                              const fw_bindopt *bindopt, int mask);

// Connecting by name (selector 1 IPv4, 2 IPv6, 3 either).
FwConn *fwasync_connect_ipv6_e(fwd_env *env, int selector, const char *host, const char *service,
                               int low_port, FwConnHandler handler, void *opaque, int timeout);
FwConn *fwasync_connect_ipv6(int selector, const char *host, const char *service, int low_port,
                             FwConnHandler handler, void *opaque, int timeout);
FwConn *fwasync_make_connection_ipv6_e(fwd_env *env, int selector, int fd, const char *host,
                                       const char *service, FwConnHandler handler, void *opaque, int timeout);

int fwasync_abort_connect(FwConn *conn);

// Accepting.
int fwasync_accept(int listen_fd);

// Address queries.
int fwasync_getsockaddr_ex(int fd, inx_addr_hvt *addr, uint16_t *port);
int fwasync_getpeeraddr_ex(int fd, inx_addr_hvt *addr, uint16_t *port);
int fwasync_getsockaddr(int fd, uint32_t *addr, uint16_t *port);
int fwasync_getpeeraddr(int fd, uint32_t *addr, uint16_t *port);
int fwasync_conn_params_ex(int fd, void *local_sa, void *peer_sa, inx_addr_hvt *local, uint16_t *local_port,
                           inx_addr_hvt *peer, uint16_t *peer_port);
int fwasync_conn_params_ipv6(int fd, void *local_sa, void *peer_sa, uint32_t *local, uint16_t *local_port,
                             uint32_t *peer, uint16_t *peer_port);
int fwasync_conn_params(int fd, uint32_t *local, uint16_t *local_port, uint32_t *peer, uint16_t *peer_port);
int fwasync_islocal(FwConn *conn);
