// Creating a SIC server: one internal form behind every creation call.
#include <cstdlib>
#include <new>

#include "base/debug/debug_gate.h"
#include "runtime/net/sockets.h"
#include "sic/conn/internal/sic_attr.h"
#include "sic/handle/sic_myaddr.h"
#include "sic/handover/sic_handover.h"
#include "sic/server/internal/sic_server_internal.h"

#define SERVER_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

int sic_establish(const inx_addr_hvt *addr, int port)
{
    // A null record or any other address type fails before a socket is made; the debug line then
    // prints -1 as the type for null.
    if (!addr || (addr->type != XADDR_IPV4 && addr->type != XADDR_IPV6)) {
        SERVER_DEBUG("sic_bind: invalid ip address type: %d", addr ? int(addr->type) : -1);
        return -1;
    }
    return fw_establish_withxaddr_bindopt(addr, port, FW_LISTEN_REUSEADDR, 0, 20, nullptr);
}

namespace {

// What a creation call gives; fields left zero are not given.
struct ServerArgs {
    // Stored only; the log flag itself is set after creation by with_log_flag.
    int kind;
    SicHandle *handle;
    fwd_env *env;
    const inx_addr_hvt *bind_addr; // null: any
    int port;
    FwConnHandler handler;
    int decision_point;
    SicServerDecisionFunc decision_cb;
    SicServerHandleFunc handle_cb;
    void *opaque;
    // A single-identity server stamps this context id on every connection in sic_new_conn.
    int ctx_id;
    int migration_stage;
    SicServerMigrationFunc migration_handler;
    void *migration_datum;
    // Only bound() sets this, so no-bind servers and those from sic_server_init come back
    // unstarted.
    bool start_now;
    // Set by unbound() and by sic_server_init for the receiving kinds; no socket is opened, so
    // sock stays -1.
    bool no_bind;
};

} // namespace

// The any-address of the host: IPv6 where the host has it.
static inx_addr_hvt any_address()
{
    inx_addr_hvt any{};
    // The choice follows the host, not the caller: an IPv4-only host gets the IPv4 zero address.
    if (is_ipv6_supported())
        xaddr_from_addr6(&hv_in6addr_any, &any);
    else
        xaddr_from_addr(0, &any);
    return any;
}

// Opens the Unix-domain socket named from the port and the SIC name; the
// socket, or -1.
static int open_named_uds(int port, const char *sic_name, const char *name_failure, const char *open_failure,
                          const char *opened)
{
    // Filled by hvsicdemux_generate_uds_name and logged only after the socket opened.
    char name[HVSICDEMUX_UDS_NAME_SIZE];
    // The three message strings let each caller log its own wording for the name failure, the open
    // failure and the success.
    if (hvsicdemux_generate_uds_name(port, sic_name, name) < 0) {
        SERVER_DEBUG("%s", name_failure);
        return -1;
    }
    const int sock = hvsicdemux_uds_open(name);
    if (sock < 0) {
        SERVER_DEBUG("%s", open_failure);
        return -1;
    }
    SERVER_DEBUG("%s%s", opened, name);
    return sock;
}

// A receiver listens on Unix-domain sockets instead of TCP: one named after
// the local SIC name of its context, and one after its own SIC name once
// that is known. 0, or -1 with neither open.
static int open_receiver_sockets(SicServer *server, SicHandle *handle, int port)
{
    // The receiver's own SIC name comes from the handle, which is why sic_server_addrbind_internal
    // refuses a receiver without one.
    const char *own = sic_get_my_sic_name(handle);
    // With an empty own name nothing is opened here; uds_sock stays -1 and the caller registers
    // the port so that socket can be opened once the name is known.
    if (!sic_is_empty_sic_name(own)) {
        server->uds_sock = open_named_uds(port, own, "sic_server_addrbind_internal: Failed to generate UDS",
                                          "sic_server_addrbind_internal: Failed to initialize handler",
                                          "sic_server_addrbind_internal: Open UDS: ");
        // A failure on the own-name socket gives up before the local socket is tried, leaving both
        // at -1.
        if (server->uds_sock < 0)
            return -1;
    }
    char local[256];
    // A nonzero result leaves the local name unbuilt and sock at -1, which fails the receiver
    // below.
    if (hvsicdemux_append_local_sic_vrid(local) == 0)
        server->sock = open_named_uds(port, local,
                                      "sic_server_addrbind_internal: failed to initialize local sic UDS name",
                                      "sic_server_addrbind_internal: failed to initialize local sic socket",
                                      "sic_server_addrbind_internal: Open local UDS: ");
    // The local-name socket is the one that is required: without it the own-name socket is closed
    // again, so a failed receiver holds no descriptor.
    if (server->sock < 0 && server->uds_sock >= 0) {
        SkClose(server->uds_sock);
        server->uds_sock = -1;
    }
    return server->sock < 0 ? -1 : 0;
}

// The server's sockets by its mode: none for a no-bind server, Unix-domain
// ones for a receiver, else the TCP listener. 0 or -1.
static int open_sockets(SicServer *server, const ServerArgs &a)
{
    // sock stays -1, which also keeps sic_server_addrbind_internal from starting the server.
    if (a.no_bind)
        return 0;
    if (server->demux_mode == HVSICDEMUX_RECEIVER)
        return open_receiver_sockets(server, a.handle, a.port);
    // bind_addr must already be resolved (the caller fills in the any-address first), since this
    // binds to exactly that record.
    server->sock = sic_establish(&server->bind_addr, a.port);
    return server->sock < 0 ? -1 : 0;
}

static SicServer *sic_server_addrbind_internal(const ServerArgs &a)
{
    // The two forms exclude each other: a handle together with any decision field, or a decision
    // point outside 1 to 3, or a missing callback, matches neither and yields null.
    const bool single = a.handle && !a.decision_point && !a.decision_cb && !a.handle_cb;
    const bool multi = !a.handle && a.decision_point >= SIC_CTX_ACCEPT &&
                       a.decision_point <= SIC_CTX_SERVER_SIC_NAME && a.decision_cb && a.handle_cb;
    if (!single && !multi) {
        SERVER_DEBUG("sic_server_addrbind_internal: Parameters error");
        return nullptr;
    }
    // The port's demultiplexing mode is read once here and kept for the server's life.
    const int mode = hvsicdemux_get_mode(a.port);
    // A receiver's connections arrive on its Unix-domain sockets, which a no-bind server never
    // opens.
    if (a.no_bind && mode == HVSICDEMUX_RECEIVER) {
        SERVER_DEBUG("sic_server_addrbind_internal: Combination of skip_bind and hvsicdemux_mode_scsp not "
                     "supported!");
        return nullptr;
    }
    // A receiver's socket names derive from its handle's SIC name, so a multi-identity receiver
    // cannot be built.
    if (mode == HVSICDEMUX_RECEIVER && !a.handle) {
        SERVER_DEBUG("sic_server_addrbind_internal: sic_handle is NULL");
        return nullptr;
    }
    // calloc leaves stopped, migration, backing_off and the trigger fields at zero and origin
    // null.
    auto *server = static_cast<SicServer *>(calloc(1, sizeof(SicServer)));
    if (!server) {
        SERVER_DEBUG("sic_server_addrbind_internal: could not allocate mem.");
        return nullptr;
    }
    // Both descriptors are set to -1 before anything can fail, so later checks read "not open"
    // rather than descriptor 0.
    server->sock = -1;
    server->uds_sock = -1;
    server->demux_mode = mode;
    server->myaddr = sic_init_myaddr_ex(a.handle, SIC_MYADDR_IPV4 | SIC_MYADDR_IPV6);
    // Nothing else is held yet, so freeing the block is the whole cleanup.
    if (!server->myaddr) {
        SERVER_DEBUG("sic_server_addrbind_internal: could not init my addrs.");
        free(server);
        return nullptr;
    }
    // This must come before open_sockets, which binds to bind_addr.
    server->bind_addr = a.bind_addr ? *a.bind_addr : any_address();
    // On failure no socket stays open (open_receiver_sockets closes what it opened), so only the
    // address list and the block are freed.
    if (open_sockets(server, a) < 0) {
        SERVER_DEBUG("sic_server_addrbind_internal: failed to bind on port %d", a.port);
        sic_free_myaddr(server->myaddr);
        free(server);
        return nullptr;
    }
    // Fields are copied only after the sockets are open, so the failure paths above have nothing
    // more to undo.
    server->kind = a.kind;
    server->env = a.env;
    server->handle = a.handle;
    // A multi-identity server has no policy of its own here.
    server->policy = a.handle ? sic_get_policy(a.handle) : nullptr;
    server->port = uint16_t(a.port);
    server->handler = a.handler;
    server->opaque = a.opaque;
    server->decision_point = a.decision_point;
    server->decision_cb = a.decision_cb;
    server->handle_cb = a.handle_cb;
    server->ctx_id = a.ctx_id;
    server->migration_stage = a.migration_stage;
    server->migration_handler = a.migration_handler;
    server->migration_datum = a.migration_datum;
    // The atomic is built in place in the calloc'd block; the count of 1 is the caller's
    // reference, dropped by sic_server_destroy.
    new (&server->refcount) std::atomic<int>(1);
    // Every new server starts with this flag set to 1.
    server->dont_send_my_addrs = 1;
    // No-bind servers and those not asked to start are returned unstarted; their owner calls
    // sic_server_start.
    if (!a.start_now || server->sock < 0)
        return server;
    // A receiver that does not know its own SIC name yet waits for it to
    // open the socket named after it.
    if (mode == HVSICDEMUX_RECEIVER && server->uds_sock < 0) {
        SERVER_DEBUG("sic_server_addrbind_internal: sic name is empty, collect ports requests");
        // A failed registration is only logged; the server still starts on its local-name socket.
        if (hvsicdemux_uds_add_port(server, a.port, a.env) < 0)
            SERVER_DEBUG("sic_server_addrbind_internal: failed to add port to UDS list [port=%d]", a.port);
    }
    sic_server_start(server);
    return server;
}

static SicServer *with_log_flag(SicServer *server)
{
    // A null from a failed creation passes through, so the log wrappers return null as well.
    if (server)
        sic_server_set_log_server(server);
    // The flag is set after creation; sic_new_conn reads log_server for each new connection to
    // choose SIC_SERVER_LOG_TIMEOUT over the configured timeout.
    return server;
}

// What the caller of a server with one SIC identity gives.
static ServerArgs single_args(SicHandle *handle, fwd_env *env, FwConnHandler handler, void *opaque,
                              int ctx_id)
{
    // Zero-initialising leaves the decision fields at 0, which is what the single-identity check
    // in sic_server_addrbind_internal requires.
    ServerArgs a{};
    a.handle = handle;
    a.env = env;
    a.handler = handler;
    a.opaque = opaque;
    a.ctx_id = ctx_id;
    return a;
}

// What the caller of a server that takes its SIC identity per connection
// gives: no handle, the decision point and its two calls.
static ServerArgs multi_args(fwd_env *env, FwConnHandler handler, int decision_point,
                             SicServerDecisionFunc decision_cb, SicServerHandleFunc handle_cb, void *opaque,
                             int ctx_id)
{
    // Starting from single_args with a null handle makes the multi-identity check apply.
    ServerArgs a = single_args(nullptr, env, handler, opaque, ctx_id);
    a.decision_point = decision_point;
    a.decision_cb = decision_cb;
    a.handle_cb = handle_cb;
    return a;
}

// A server listening on the address (null: any) and port, started at once.
static SicServer *bound(ServerArgs a, const inx_addr_hvt *addr, int port)
{
    a.bind_addr = addr;
    a.port = port;
    // Only servers built through here are started at creation.
    a.start_now = true;
    return sic_server_addrbind_internal(a);
}

// A server without a socket of its own: its connections are handed to it.
static SicServer *unbound(ServerArgs a)
{
    // The port stays 0 and start_now false, so no socket is opened and the server is not started.
    a.no_bind = true;
    return sic_server_addrbind_internal(a);
}

static SicServer *single_bound(SicHandle *handle, fwd_env *env, const inx_addr_hvt *addr, int port,
                               FwConnHandler handler, void *opaque, int ctx_id)
{
    return bound(single_args(handle, env, handler, opaque, ctx_id), addr, port);
}

static SicServer *single_ipv4(SicHandle *handle, fwd_env *env, uint32_t addr, int port, FwConnHandler handler,
                              void *opaque, int ctx_id)
{
    inx_addr_hvt x{};
    // 0 is any: the host's any-address.
    return single_bound(handle, env, addr ? xaddr_from_addr(addr, &x) : nullptr, port, handler, opaque,
                        ctx_id);
}

static SicServer *single_ipv6(SicHandle *handle, fwd_env *env, const in6_addr_hvt *addr, int port,
                              FwConnHandler handler, void *opaque, int ctx_id)
{
    inx_addr_hvt x{};
    // A null IPv6 address becomes the IPv6 any-address outright, without the IPv4 fallback of
    // any_address.
    xaddr_from_addr6(addr ? addr : &hv_in6addr_any, &x);
    return single_bound(handle, env, &x, port, handler, opaque, ctx_id);
}

static SicServer *multi_bound(fwd_env *env, const inx_addr_hvt *addr, int port, FwConnHandler handler,
                              int decision_point, SicServerDecisionFunc decision_cb,
                              SicServerHandleFunc handle_cb, void *opaque, int ctx_id)
{
    return bound(multi_args(env, handler, decision_point, decision_cb, handle_cb, opaque, ctx_id), addr,
                 port);
}

SicServer *sic_server_addrbind_e_ctx(SicHandle *handle, fwd_env *env, uint32_t addr, int port,
                                     FwConnHandler handler, void *opaque, int ctx_id)
{
    return single_ipv4(handle, env, addr, port, handler, opaque, ctx_id);
}

SicServer *sic_server_addrbind_e(SicHandle *handle, fwd_env *env, uint32_t addr, int port,
                                 FwConnHandler handler, void *opaque)
{
    // Forms without a context id use context 0.
    return single_ipv4(handle, env, addr, port, handler, opaque, 0);
}

SicServer *sic_server_e_ctx(SicHandle *handle, fwd_env *env, int port, FwConnHandler handler, void *opaque,
                            int ctx_id)
{
    return single_ipv4(handle, env, 0, port, handler, opaque, ctx_id);
}

SicServer *sic_server_e(SicHandle *handle, fwd_env *env, int port, FwConnHandler handler, void *opaque)
{
    return single_ipv4(handle, env, 0, port, handler, opaque, 0);
}

SicServer *sic_server_ctx(SicHandle *handle, int port, FwConnHandler handler, void *opaque, int ctx_id)
{
    // A null environment is passed through to the server and to every connection it creates.
    return single_ipv4(handle, nullptr, 0, port, handler, opaque, ctx_id);
}

SicServer *sic_server(SicHandle *handle, int port, FwConnHandler handler, void *opaque)
{
    return single_ipv4(handle, nullptr, 0, port, handler, opaque, 0);
}

SicServer *sic_server_log_e_ctx(SicHandle *handle, fwd_env *env, int port, FwConnHandler handler,
                                void *opaque, int ctx_id)
{
    // Log servers are created like plain ones, and the flag is added afterwards.
    return with_log_flag(single_ipv4(handle, env, 0, port, handler, opaque, ctx_id));
}

SicServer *sic_server_log_e(SicHandle *handle, fwd_env *env, int port, FwConnHandler handler, void *opaque)
{
    return with_log_flag(single_ipv4(handle, env, 0, port, handler, opaque, 0));
}

SicServer *sic_server_log_ctx(SicHandle *handle, int port, FwConnHandler handler, void *opaque, int ctx_id)
{
    return with_log_flag(single_ipv4(handle, nullptr, 0, port, handler, opaque, ctx_id));
}

SicServer *sic_server_log(SicHandle *handle, int port, FwConnHandler handler, void *opaque)
{
    return with_log_flag(single_ipv4(handle, nullptr, 0, port, handler, opaque, 0));
}

SicServer *sic_server_addrbind_e_ctx6(SicHandle *handle, fwd_env *env, const in6_addr_hvt *addr, int port,
                                      FwConnHandler handler, void *opaque, int ctx_id)
{
    return single_ipv6(handle, env, addr, port, handler, opaque, ctx_id);
}

SicServer *sic_server_e_ctx6(SicHandle *handle, fwd_env *env, int port, FwConnHandler handler, void *opaque,
                             int ctx_id)
{
    return single_ipv6(handle, env, nullptr, port, handler, opaque, ctx_id);
}

SicServer *sic_server_ctx6(SicHandle *handle, int port, FwConnHandler handler, void *opaque, int ctx_id)
{
    return single_ipv6(handle, nullptr, nullptr, port, handler, opaque, ctx_id);
}

SicServer *sic_server6(SicHandle *handle, int port, FwConnHandler handler, void *opaque)
{
    return single_ipv6(handle, nullptr, nullptr, port, handler, opaque, 0);
}

SicServer *sic_server_log_e_ctx6(SicHandle *handle, fwd_env *env, int port, FwConnHandler handler,
                                 void *opaque, int ctx_id)
{
    return with_log_flag(single_ipv6(handle, env, nullptr, port, handler, opaque, ctx_id));
}

SicServer *sic_server_log_ctx6(SicHandle *handle, int port, FwConnHandler handler, void *opaque, int ctx_id)
{
    return with_log_flag(single_ipv6(handle, nullptr, nullptr, port, handler, opaque, ctx_id));
}

SicServer *sic_server_log6(SicHandle *handle, int port, FwConnHandler handler, void *opaque)
{
    return with_log_flag(single_ipv6(handle, nullptr, nullptr, port, handler, opaque, 0));
}

SicServer *sic_server_xaddrbind_e_ctx(SicHandle *handle, fwd_env *env, const inx_addr_hvt *addr, int port,
                                      FwConnHandler handler, void *opaque, int ctx_id)
{
    // A null record binds to the host's any-address, as in single_ipv4 with address 0.
    return single_bound(handle, env, addr, port, handler, opaque, ctx_id);
}

SicServer *sic_server_xaddrbind_e(SicHandle *handle, fwd_env *env, const inx_addr_hvt *addr, int port,
                                  FwConnHandler handler, void *opaque)
{
    return single_bound(handle, env, addr, port, handler, opaque, 0);
}

SicServer *sic_mult_identity_server_addrbind_ctx(fwd_env *env, uint32_t addr, int port, FwConnHandler handler,
                                                 int decision_point, SicServerDecisionFunc decision_cb,
                                                 SicServerHandleFunc handle_cb, void *opaque, int ctx_id)
{
    inx_addr_hvt x{};
    // As in single_ipv4, address 0 means the host's any-address.
    return multi_bound(env, addr ? xaddr_from_addr(addr, &x) : nullptr, port, handler, decision_point,
                       decision_cb, handle_cb, opaque, ctx_id);
}

SicServer *sic_mult_identity_server_addrbind(fwd_env *env, uint32_t addr, int port, FwConnHandler handler,
                                             int decision_point, SicServerDecisionFunc decision_cb,
                                             SicServerHandleFunc handle_cb, void *opaque)
{
    return sic_mult_identity_server_addrbind_ctx(env, addr, port, handler, decision_point, decision_cb,
                                                 handle_cb, opaque, 0);
}

SicServer *sic_mult_identity_server_xaddrbind_ctx(fwd_env *env, const inx_addr_hvt *addr, int port,
                                                  FwConnHandler handler, int decision_point,
                                                  SicServerDecisionFunc decision_cb,
                                                  SicServerHandleFunc handle_cb, void *opaque, int ctx_id)
{
    return multi_bound(env, addr, port, handler, decision_point, decision_cb, handle_cb, opaque, ctx_id);
}

SicServer *sic_mult_identity_server_xaddrbind(fwd_env *env, const inx_addr_hvt *addr, int port,
                                              FwConnHandler handler, int decision_point,
                                              SicServerDecisionFunc decision_cb,
                                              SicServerHandleFunc handle_cb, void *opaque)
{
    return multi_bound(env, addr, port, handler, decision_point, decision_cb, handle_cb, opaque, 0);
}

SicServer *sic_mult_identity_server_log_e(fwd_env *env, uint32_t addr, int port, FwConnHandler handler,
                                          int decision_point, SicServerDecisionFunc decision_cb,
                                          SicServerHandleFunc handle_cb, void *opaque)
{
    // This log form always uses context 0.
    return with_log_flag(sic_mult_identity_server_addrbind_ctx(env, addr, port, handler, decision_point,
                                                               decision_cb, handle_cb, opaque, 0));
}

SicServer *sic_server_create_no_bind_ctx(SicHandle *handle, fwd_env *env, FwConnHandler handler, void *opaque,
                                         int ctx_id)
{
    // With no socket of its own, this server gets its connections only through
    // sic_server_attach_new_conn.
    return unbound(single_args(handle, env, handler, opaque, ctx_id));
}

SicServer *sic_mult_identity_server_create_no_bind_ctx(fwd_env *env, FwConnHandler handler,
                                                       int decision_point, SicServerDecisionFunc decision_cb,
                                                       SicServerHandleFunc handle_cb, void *opaque,
                                                       int ctx_id)
{
    return unbound(multi_args(env, handler, decision_point, decision_cb, handle_cb, opaque, ctx_id));
}

SicServer *sic_server_init(SicServerAttr *attr)
{
    if (!attr) {
        SERVER_DEBUG("sic_server_init: NULL attributes");
        return nullptr;
    }
    // Only kinds 0 to 3 are accepted; any other value yields null before anything is allocated.
    if (attr->kind < SIC_SERVER_KIND_LISTEN || attr->kind > SIC_SERVER_KIND_RECEIVE_LOG) {
        SERVER_DEBUG("sic_server_init: unsupported server kind %d", attr->kind);
        return nullptr;
    }
    // The block holds both forms; the checks of the creation tell which it is.
    ServerArgs a = multi_args(attr->env, attr->handler, attr->decision_point, attr->decision_cb,
                              attr->handle_cb, attr->opaque, sic__attr_ctx_id(*attr));
    a.kind = attr->kind;
    // This replaces the null handle from multi_args: with a handle and no decision fields the
    // single-identity check passes, and with both set creation fails.
    a.handle = attr->handle;
    // A block whose address was never set fails xaddr_valid and binds to the any-address.
    a.bind_addr = xaddr_valid(&attr->bind_addr) ? &attr->bind_addr : nullptr;
    a.port = attr->port;
    a.migration_stage = attr->migration_stage;
    a.migration_handler = attr->migration_handler;
    a.migration_datum = attr->migration_datum;
    // Receiving servers take their connections through their trigger.
    a.no_bind = attr->kind == SIC_SERVER_KIND_RECEIVE || attr->kind == SIC_SERVER_KIND_RECEIVE_LOG;
    // start_now is false, so even a listening server comes back unstarted and needs
    // sic_server_start.
    SicServer *server = sic_server_addrbind_internal(a);
    // Kinds 1 and 3 get the log flag; the kind itself is stored in the server as well.
    const bool log = attr->kind == SIC_SERVER_KIND_LOG || attr->kind == SIC_SERVER_KIND_RECEIVE_LOG;
    return log ? with_log_flag(server) : server;
}
