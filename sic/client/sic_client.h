// The client handshake: a new TCP connection to a peer's authentication port
// becomes an authenticated SIC connection. The handshake announces version
// and service, exchanges SIC names (or, with old servers, addresses), agrees
// on a method, runs it, reads the server's verdict and hands the connection
// to the application handler.
//
// The application handler is called exactly once per started connect: as
// (connection, opaque, 0) on success or, after a failure, from the end
// handler with the SIC error readable by sic_errno and sic_errmsg, and as
// (null, opaque, 0) when the TCP connection could not be made. A connect
// call gives -1 only when nothing started and nothing will be called.
#pragma once

#include <cstdint>

#include "runtime/conn/fwasync.h"
#include "runtime/net/xaddr.h"
#include "sic/handle/sic_handle.h"

struct SicClientConn;

// When pending is given and the connect started without having reported
// yet, *pending is the connect, for sic_client_abort, until its handler is
// called; otherwise *pending is null.
int sic_client_connect_with_context_id(SicHandle *handle, fwd_env *env, const char *addr, int port,
                                       const char *server_sic_name, const char *service,
                                       FwConnHandler handler, void *opaque, int ctx_id,
                                       SicClientConn **pending = nullptr);
// Gives up a connect whose handler has not been called yet, wherever it
// stands (the TCP connect, the handshake, a method): its time-outs and
// scheduled calls are cancelled, the connection ends and its socket closes
// on the loop's next turn, and the handler is never called.
void sic_client_abort(SicClientConn *pending);
int sic_client_connect(SicHandle *handle, const char *addr, int port, const char *server_sic_name,
                       const char *service, FwConnHandler handler, void *opaque);
int sic_client_connect_ctx(SicHandle *handle, const char *addr, int port, const char *server_sic_name,
                           const char *service, FwConnHandler handler, void *opaque, int ctx_id);
int sic_client_connect_e(SicHandle *handle, fwd_env *env, const char *addr, int port,
                         const char *server_sic_name, const char *service, FwConnHandler handler,
                         void *opaque);
int sic_client_connect_e_ctx(SicHandle *handle, fwd_env *env, const char *addr, int port,
                             const char *server_sic_name, const char *service, FwConnHandler handler,
                             void *opaque, int ctx_id);
// IPv4 address and port in network order.
int sic_client_connect_ei(SicHandle *handle, fwd_env *env, uint32_t addr, uint16_t port,
                          const char *server_sic_name, const char *service, FwConnHandler handler,
                          void *opaque);
int sic_client_connect_ei_ctx(SicHandle *handle, fwd_env *env, uint32_t addr, uint16_t port,
                              const char *server_sic_name, const char *service, FwConnHandler handler,
                              void *opaque, int ctx_id);
// Address record, port in network order.
int sic_client_connect_eix(SicHandle *handle, fwd_env *env, const inx_addr_hvt *addr, uint16_t port,
                           const char *server_sic_name, const char *service, FwConnHandler handler,
                           void *opaque);
int sic_client_connect_eix_ctx(SicHandle *handle, fwd_env *env, const inx_addr_hvt *addr, uint16_t port,
                               const char *server_sic_name, const char *service, FwConnHandler handler,
                               void *opaque, int ctx_id);
// The host's local address and the local SIC name; port in host order.
int sic_client_local_connect(SicHandle *handle, int port, const char *service, FwConnHandler handler,
                             void *opaque);
int sic_client_local_connect_ctx(SicHandle *handle, int port, const char *service, FwConnHandler handler,
                                 void *opaque, int ctx_id);
int sic_client_local_connect_e(SicHandle *handle, fwd_env *env, int port, const char *service,
                               FwConnHandler handler, void *opaque);
int sic_client_local_connect_e_ctx(SicHandle *handle, fwd_env *env, int port, const char *service,
                                   FwConnHandler handler, void *opaque, int ctx_id);
// Log mode: the service goes out only after the server's version, and a
// text version is understood.
int sic_client_log_connect(SicHandle *handle, const char *addr, int port, const char *server_sic_name,
                           const char *service, FwConnHandler handler, void *opaque);
int sic_client_log_connect_ctx(SicHandle *handle, const char *addr, int port, const char *server_sic_name,
                               const char *service, FwConnHandler handler, void *opaque, int ctx_id);
int sic_client_log_connect_e(SicHandle *handle, fwd_env *env, const char *addr, int port,
                             const char *server_sic_name, const char *service, FwConnHandler handler,
                             void *opaque);
int sic_client_log_connect_e_ctx(SicHandle *handle, fwd_env *env, const char *addr, int port,
                                 const char *server_sic_name, const char *service, FwConnHandler handler,
                                 void *opaque, int ctx_id);
int sic_client_log_connect_ei(SicHandle *handle, fwd_env *env, uint32_t addr, uint16_t port,
                              const char *server_sic_name, const char *service, FwConnHandler handler,
                              void *opaque);
int sic_client_log_connect_ei_ctx(SicHandle *handle, fwd_env *env, uint32_t addr, uint16_t port,
                                  const char *server_sic_name, const char *service, FwConnHandler handler,
                                  void *opaque, int ctx_id);
int sic_client_log_connect_eix_ctx(SicHandle *handle, fwd_env *env, const inx_addr_hvt *addr, uint16_t port,
                                   const char *server_sic_name, const char *service, FwConnHandler handler,
                                   void *opaque, int ctx_id);

// Kinds of sic_client_connect_new: 1 and 3 take the host's local address,
// 2 and 3 set log mode.
enum { SIC_CLIENT_OPT_LOCAL = 1, SIC_CLIENT_OPT_LOG = 2, SIC_CLIENT_OPT_LOCAL_LOG = 3 };

struct SicClientAttr {
    int client_opt;
    int bind_param[3]; // first word 1: the second is the context id
    inx_addr_hvt server_addr;
    uint16_t server_port; // network order
    char *server_name;    // host name, resolved when the address is not valid
    char *server_sic_name;
    char *sic_type;
    fwd_env *env;
    SicHandle *handle;
    FwConnHandler handler;
    void *opaque;
};

// 1 when the connect started, else 0.
int sic_client_connect_new(SicClientAttr *attr);
// A zeroed block, or null.
SicClientAttr *sic_clientattr_init();
void sic_clientattr_destroy(SicClientAttr *attr);
// Setters: 0, or -1 for a null block or a failed copy.
int sic_clientattr_set_client_opt(SicClientAttr *attr, int opt);
int sic_clientattr_set_bind_param(SicClientAttr *attr, int first, int second, int third);
int sic_clientattr_set_sic_type(SicClientAttr *attr, const char *service);
int sic_clientattr_set_server_port(SicClientAttr *attr, uint16_t port);
int sic_clientattr_set_server_addr(SicClientAttr *attr, const inx_addr_hvt *addr);
int sic_clientattr_set_server_name(SicClientAttr *attr, const char *host);
int sic_clientattr_set_server_sic_name(SicClientAttr *attr, const char *name);
int sic_clientattr_set_env(SicClientAttr *attr, fwd_env *env);
int sic_clientattr_set_sic_handle(SicClientAttr *attr, SicHandle *handle);
int sic_clientattr_set_connhandler(SicClientAttr *attr, FwConnHandler handler, void *opaque);
