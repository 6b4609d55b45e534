// The SIC server: listens on one TCP port and runs the server handshake on
// every connection it accepts, then hands the authenticated connection to
// the application's connection handler. A server serves one SIC identity
// (built on one SIC handle) or several: a multi-identity server asks the
// embedding layer, at a chosen point of the handshake, which identity
// answers a connection.
//
// The connection handler is called once per accepted connection: as
// (connection, opaque, 0) when the handshake passed, or from the
// connection's end with the SIC error readable by sic_errno when it did
// not. A stopped server no longer reports ending connections.
//
// On a demultiplexed port (see sic/handover/sic_handover.h) the server
// either accepts and hands every connection to the process serving the SIC
// name the client wants, or is such a process and receives them.
//
// Migration hands an accepted connection to a server of another event loop
// (or thread): a server with migration enabled asks its migration handler
// for the target, right after accept or once the client named the server it
// wants, and raises the target's trigger; the target, a receiving server
// started on its own loop, takes the connection over there.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/conn/fwasync.h"
#include "runtime/net/xaddr.h"
#include "sic/conn/sic_conn_info.h"
#include "sic/handle/sic_handle.h"
#include "sic/peer/fwpeer.h"

// Kinds of server: 0 listens; 1 listens and is a log server; 2 receives
// migrated connections instead of listening; 3 receives and is a log server.
enum {
    SIC_SERVER_KIND_LISTEN = 0,
    SIC_SERVER_KIND_LOG = 1,
    SIC_SERVER_KIND_RECEIVE = 2,
    SIC_SERVER_KIND_RECEIVE_LOG = 3,
};

// When a connection migrates: right after accept, or after the server SIC
// name the client asked for (the own name is sent first).
enum { SIC_MIGR_TRANSPORT_ESTABLISHED = 1, SIC_MIGR_SERVER_SIC_NAME = 4 };

// A receiving server's trigger: not registered, registered, or registration
// failed.
enum { SIC_MIGR_TRIGGER_NONE = 0, SIC_MIGR_TRIGGER_SET = 1, SIC_MIGR_TRIGGER_FAILED = 2 };

// When a multi-identity server decides which identity answers: at accept,
// after the client's SIC name, or after the server SIC name the client
// asked for.
enum { SIC_CTX_ACCEPT = 1, SIC_CTX_CLIENT_SIC_NAME = 2, SIC_CTX_SERVER_SIC_NAME = 3 };

// (connection info, out context id) → 0, or a failure number.
typedef int (*SicServerDecisionFunc)(SicConnInfo *info, int *ctx_id);
// (context id, out handle, opaque) → 0, or a failure number.
typedef int (*SicServerHandleFunc)(int ctx_id, SicHandle **handle, void *opaque);
// (datum, connection info, out target server) → 1 with the target set, else
// a failure. Runs on the giving server's loop; the info is only borrowed.
struct SicServer;
typedef int (*SicServerMigrationFunc)(void *datum, SicConnInfo *info, SicServer **target);

struct SicServer {
    int kind;
    fwd_env *env;
    SicHandle *handle; // null for a multi-identity server
    FwPeer *myaddr;    // own addresses and own SIC name
    uint16_t port;     // host order
    int log_server;
    FwConnHandler handler;
    void *opaque;
    _PMpolicy_t *policy;
    // The listening socket, or -1. A receiver of handed-over connections
    // listens on Unix-domain sockets instead: here the one named after the
    // local SIC name of its context, in uds_sock the one named after its own
    // SIC name (-1 until that name is known).
    int sock;
    int uds_sock;
    int stopped;
    int dont_send_my_addrs;
    inx_addr_hvt bind_addr;
    int decision_point;
    SicServerDecisionFunc decision_cb;
    SicServerHandleFunc handle_cb;
    int ctx_id;
    // A per-connection copy made by the identity decision holds one
    // reference on the server it was copied from, which stays the one that
    // is stopped and destroyed.
    SicServer *origin;
    int backing_off; // accept paused while descriptors run out
    int migration;   // migration and context numbers in local names enabled
    int migration_stage;
    SicServerMigrationFunc migration_handler;
    void *migration_datum;
    // A receiving server's own trigger number on its environment, made at
    // its first start, and whether the handler is registered.
    int migration_trigger;
    int migration_trigger_state;
    // The port's demultiplexing mode, fixed at creation.
    int demux_mode;
    // The owner's reference and one per connection of the server or of a
    // copy made from it. A receiving server's count is raised on its own
    // loop when a migrated connection arrives, while its owner may drop its
    // reference from another thread. A copy (sic__server_copy) names every
    // field and starts a count of its own.
    std::atomic<int> refcount;
};

// The attribute block of sic_server_init.
struct SicServerAttr {
    int kind;
    int bind_param[3]; // first word 1: the second is the context id
    inx_addr_hvt bind_addr;
    uint16_t port; // host order
    fwd_env *env;
    SicHandle *handle;
    FwConnHandler handler;
    void *opaque;
    int decision_point;
    SicServerDecisionFunc decision_cb;
    SicServerHandleFunc handle_cb;
    int migration_stage;
    SicServerMigrationFunc migration_handler;
    void *migration_datum;
};

// Single identity, IPv4 address in host order (0: any), port in host order.
SicServer *sic_server_addrbind_e_ctx(SicHandle *handle, fwd_env *env, uint32_t addr, int port,
                                     FwConnHandler handler, void *opaque, int ctx_id);
SicServer *sic_server_addrbind_e(SicHandle *handle, fwd_env *env, uint32_t addr, int port,
                                 FwConnHandler handler, void *opaque);
SicServer *sic_server_e_ctx(SicHandle *handle, fwd_env *env, int port, FwConnHandler handler, void *opaque,
                            int ctx_id);
SicServer *sic_server_e(SicHandle *handle, fwd_env *env, int port, FwConnHandler handler, void *opaque);
SicServer *sic_server_ctx(SicHandle *handle, int port, FwConnHandler handler, void *opaque, int ctx_id);
SicServer *sic_server(SicHandle *handle, int port, FwConnHandler handler, void *opaque);
SicServer *sic_server_log_e_ctx(SicHandle *handle, fwd_env *env, int port, FwConnHandler handler,
                                void *opaque, int ctx_id);
SicServer *sic_server_log_e(SicHandle *handle, fwd_env *env, int port, FwConnHandler handler, void *opaque);
SicServer *sic_server_log_ctx(SicHandle *handle, int port, FwConnHandler handler, void *opaque, int ctx_id);
SicServer *sic_server_log(SicHandle *handle, int port, FwConnHandler handler, void *opaque);
// IPv6: the address (null: any) or the any-address.
SicServer *sic_server_addrbind_e_ctx6(SicHandle *handle, fwd_env *env, const in6_addr_hvt *addr, int port,
                                      FwConnHandler handler, void *opaque, int ctx_id);
SicServer *sic_server_e_ctx6(SicHandle *handle, fwd_env *env, int port, FwConnHandler handler, void *opaque,
                             int ctx_id);
SicServer *sic_server_ctx6(SicHandle *handle, int port, FwConnHandler handler, void *opaque, int ctx_id);
SicServer *sic_server6(SicHandle *handle, int port, FwConnHandler handler, void *opaque);
SicServer *sic_server_log_e_ctx6(SicHandle *handle, fwd_env *env, int port, FwConnHandler handler,
                                 void *opaque, int ctx_id);
SicServer *sic_server_log_ctx6(SicHandle *handle, int port, FwConnHandler handler, void *opaque, int ctx_id);
SicServer *sic_server_log6(SicHandle *handle, int port, FwConnHandler handler, void *opaque);
// Address record form.
SicServer *sic_server_xaddrbind_e_ctx(SicHandle *handle, fwd_env *env, const inx_addr_hvt *addr, int port,
                                      FwConnHandler handler, void *opaque, int ctx_id);
SicServer *sic_server_xaddrbind_e(SicHandle *handle, fwd_env *env, const inx_addr_hvt *addr, int port,
                                  FwConnHandler handler, void *opaque);
// Multi-identity servers.
SicServer *sic_mult_identity_server_addrbind_ctx(fwd_env *env, uint32_t addr, int port, FwConnHandler handler,
                                                 int decision_point, SicServerDecisionFunc decision_cb,
                                                 SicServerHandleFunc handle_cb, void *opaque, int ctx_id);
SicServer *sic_mult_identity_server_addrbind(fwd_env *env, uint32_t addr, int port, FwConnHandler handler,
                                             int decision_point, SicServerDecisionFunc decision_cb,
                                             SicServerHandleFunc handle_cb, void *opaque);
SicServer *sic_mult_identity_server_xaddrbind_ctx(fwd_env *env, const inx_addr_hvt *addr, int port,
                                                  FwConnHandler handler, int decision_point,
                                                  SicServerDecisionFunc decision_cb,
                                                  SicServerHandleFunc handle_cb, void *opaque, int ctx_id);
SicServer *sic_mult_identity_server_xaddrbind(fwd_env *env, const inx_addr_hvt *addr, int port,
                                              FwConnHandler handler, int decision_point,
                                              SicServerDecisionFunc decision_cb,
                                              SicServerHandleFunc handle_cb, void *opaque);
SicServer *sic_mult_identity_server_log_e(fwd_env *env, uint32_t addr, int port, FwConnHandler handler,
                                          int decision_point, SicServerDecisionFunc decision_cb,
                                          SicServerHandleFunc handle_cb, void *opaque);
// Without a socket: connections come through sic_server_attach_new_conn.
SicServer *sic_server_create_no_bind_ctx(SicHandle *handle, fwd_env *env, FwConnHandler handler, void *opaque,
                                         int ctx_id);
SicServer *sic_mult_identity_server_create_no_bind_ctx(fwd_env *env, FwConnHandler handler,
                                                       int decision_point, SicServerDecisionFunc decision_cb,
                                                       SicServerHandleFunc handle_cb, void *opaque,
                                                       int ctx_id);
// The general form; the server is not started.
SicServer *sic_server_init(SicServerAttr *attr);

// A zeroed block, or null.
SicServerAttr *sic_serverattr_init();
void sic_serverattr_destroy(SicServerAttr *attr);
// Setters: 0, or -1 for a null block.
int sic_serverattr_set_serveropt(SicServerAttr *attr, int kind, const inx_addr_hvt *addr, int port);
int sic_serverattr_set_env(SicServerAttr *attr, fwd_env *env);
int sic_serverattr_set_sic_handle(SicServerAttr *attr, SicHandle *handle);
int sic_serverattr_set_conn_handler(SicServerAttr *attr, FwConnHandler handler);
int sic_serverattr_set_opq(SicServerAttr *attr, void *opaque);
int sic_serverattr_set_multid_cb(SicServerAttr *attr, int decision_point, SicServerDecisionFunc decision_cb,
                                 SicServerHandleFunc handle_cb);
int sic_serverattr_set_bind_param(SicServerAttr *attr, int first, int second, int third);
int sic_serverattr_set_migration_handler(SicServerAttr *attr, int stage, SicServerMigrationFunc handler,
                                         void *datum);

// Registers the listening socket with the loop, or a receiving server's
// trigger; 0, or -1 for no server or a trigger that cannot be registered.
int sic_server_start(SicServer *server);
// Removes and closes the listening socket, or removes a receiving server's
// trigger, and marks the server stopped; 0, or -1 for no server or a
// trigger that cannot be removed.
int sic_server_stop(SicServer *server);
// sic_server_stop, then drops the caller's reference.
int sic_stop_server(SicServer *server);
// Drops one reference; the last frees the server.
void sic_server_destroy(SicServer *server);
int sic_server_get_socket(SicServer *server);
int sic_server_set_log_server(SicServer *server);
int sic_server_dont_send_my_addrs_in_bc(SicServer *server);
// Enables (1) or disables (0) migration at the stage given at creation, and
// the context numbers that local SIC names carry; 0, or -1 for no server.
int sic_server_set_migration(SicServer *server, int on);
// Runs the server side on a socket accepted elsewhere; the connection, or
// null (the socket is then closed).
FwConn *sic_server_attach_new_conn(int sock, SicServer *server);
// A TCP socket bound to the address and port (host order) and listening
// with a backlog of 20, or -1.
int sic_establish(const inx_addr_hvt *addr, int port);
// The socket handler of a listening server.
int sic_server_accept(int sock, void *server);
// The server side of a connection on an accepted socket; the connection,
// or null.
FwConn *sic_new_conn(int sock, SicServer *server);
// The identity decision of a multi-identity server for the connection: 1
// decided, 0 when the server has its handle, else the failure number (the
// callbacks' own, or -1).
int sic_server_set_sic_identity(FwConn *conn);
// 0 with the decimal context number that follows "local_sic_name" in the
// name, or -1.
int sic_server_get_ctxid_from_local_sicname(const char *name, int *ctx_id);
