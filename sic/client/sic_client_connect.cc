// Starting a client handshake: the record, the asynchronous connect, and
// the first steps once the TCP connection is made.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "base/debug/debug_gate.h"
#include "runtime/conn/fwasync_connect.h"
#include "runtime/net/local_addr.h"
#include "runtime/resolve/getsym.h"
#include "sic/client/internal/sic_client_internal.h"
#include "sic/client/sic_client.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/conn/sic_errors.h"
#include "sic/demux/hvsicdemux_mode.h"
#include "sic/handle/sic_myaddr.h"
#include "sic/policy/pm_policy.h"

#define CLIENT_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

// 35000 ms is 35 seconds.
constexpr int default_timeout_ms = 35000;
// The value is module-wide: every client connect and handshake started afterwards uses it.
int timeout_ms = default_timeout_ms;

} // namespace

void sic__client_set_timeout(int ms)
{
    // Zero or a negative value restores the default; for example, 0 gives 35000.
    timeout_ms = ms > 0 ? ms : default_timeout_ms;
}

int sic__client_timeout()
{
    return timeout_ms;
}

// This is installed as the connection's opaque destructor, so the record lives exactly as long as
// its connection. Before that, it frees a record that failed to build or whose connect failed.
void sic__client_free(void *opaque)
{
    auto *record = static_cast<SicClientConn *>(opaque);
    if (!record)
        return;
    // The offered list may be null; its entries are freed only when it exists.
    for (int i = 0; record->offered && i < record->n_offered; i++)
        free(record->offered[i]);
    free(record->offered);
    free(record->service);
    sic_free_myaddr(record->myaddr);
    sic_handle_release(record->handle);
    // The status is released only for a record that got a connection.
    if (record->conn)
        sic__conn_status_release(record->conn);
    free(record);
}

static void copy_name(char *to, const char *from)
{
    // The destination must hold FWPEER_SICNAME_MAX + 1 bytes. Longer names are cut there, and the
    // result is always terminated.
    snprintf(to, FWPEER_SICNAME_MAX + 1, "%s", from);
}

// The wanted server name, and the own name turned local where the peer is
// this host; -1 when the policy cannot form the server's DN.
static int choose_names(SicClientConn *record, const char *server_sic_name)
{
    const bool own_local = sic_is_local_sic_name(record->own_name);
    // With no server name, a local own name means asking for the local name. Otherwise wanted
    // stays empty, and server_name_unknown lets read_name take whatever name the server presents.
    if (sic_is_empty_sic_name(server_sic_name)) {
        if (own_local) {
            CLIENT_DEBUG("sic_client_do_connect: using server local sic name.");
            copy_name(record->wanted, SIC_LOCAL_SIC_NAME);
        } else {
            CLIENT_DEBUG("sic_client_do_connect: no server sic name supplied, server sic name is unknown.");
            record->server_name_unknown = 1;
        }
        return 0;
    }
    // If the own name is local, the server name is local, or the policy finds the server name
    // equal to the own name, then both ends use the local name.
    if (own_local || sic_is_local_sic_name(server_sic_name) ||
        PM_compare_sicnames(record->policy, record->own_name, server_sic_name) == 0) {
        CLIENT_DEBUG("sic_client_do_connect: using server local sic name.");
        // This is set only in the third case, where neither name was local and the policy match
        // alone chose the local name.
        record->asked_for_self = !own_local && !sic_is_local_sic_name(server_sic_name);
        copy_name(record->wanted, SIC_LOCAL_SIC_NAME);
        copy_name(record->own_name, SIC_LOCAL_SIC_NAME);
        return 0;
    }
    // Any other name is turned into a DN by the policy. It is copied, possibly cut to
    // FWPEER_SICNAME_MAX, and the policy's string is freed.
    char *dn = PM_sicname_to_dn(record->policy, server_sic_name);
    if (!dn) {
        CLIENT_DEBUG("sic_client_do_connect: could not form the DN of %s", server_sic_name);
        return -1;
    }
    copy_name(record->wanted, dn);
    free(dn);
    return 0;
}

SicClientConn *sic__client_record(SicHandle *handle, const inx_addr_hvt *addr, uint16_t port,
                                  const char *server_sic_name, const char *service, FwConnHandler handler,
                                  void *opaque, int ctx_id, int log_mode)
{
    // calloc leaves every field zero, so a partly built record can be handed to sic__client_free.
    // Each failure path does this and returns null.
    auto *record = static_cast<SicClientConn *>(calloc(1, sizeof(SicClientConn)));
    if (!record || (service && !(record->service = strdup(service)))) {
        CLIENT_DEBUG("sic_client_do_connect: could not allocate mem.");
        sic__client_free(record);
        return nullptr;
    }
    // Both IPv4 and IPv6 own addresses are asked for.
    record->myaddr = sic_init_myaddr_ex(handle, SIC_MYADDR_IPV4 | SIC_MYADDR_IPV6);
    if (!record->myaddr) {
        CLIENT_DEBUG("sic_client_do_connect: could not initiailize my address");
        sic__client_free(record);
        return nullptr;
    }
    // The handle is held for the handshake. sic__client_free or run_application releases it.
    record->handle = sic_handle_hold(handle);
    record->policy = sic_get_policy(handle);
    const char *own = sic_get_my_sic_name(handle);
    // An empty own name becomes the local name. choose_names reads own_name and policy, so both
    // must be set before it runs.
    copy_name(record->own_name, sic_is_empty_sic_name(own) ? SIC_LOCAL_SIC_NAME : own);
    if (choose_names(record, server_sic_name) < 0) {
        sic__client_free(record);
        return nullptr;
    }
    record->server_addr = *addr;
    record->server_port = port;
    record->app_handler = handler;
    record->app_opaque = opaque;
    record->log_mode = log_mode;
    record->ctx_id = ctx_id;
    // The port arrives in network order and is turned to host order only for the demultiplexer
    // lookup.
    record->demux_mode = hvsicdemux_get_mode(ntohs(port));
    // The overall deadline counts from here, so time spent on the TCP connect comes out of the
    // handshake's share.
    record->started_at = sic__now_ms();
    return record;
}

int sic_client_do_connect(SicHandle *handle, fwd_env *env, const inx_addr_hvt *addr, uint16_t port,
                          const char *server_sic_name, const char *service, FwConnHandler handler,
                          void *opaque, int ctx_id, int log_mode, SicClientConn **pending)
{
    // pending is cleared first, so a caller sees null on every path that does not leave a connect
    // in flight.
    if (pending)
        *pending = nullptr;
    // A null handle, a null address or an invalid address fails with -1 before anything is
    // allocated or any handler is called.
    if (!handle || !addr || !xaddr_valid(addr)) {
        CLIENT_DEBUG("sic_client_do_connect: invalid server address");
        return -1;
    }
    SicClientConn *record =
        sic__client_record(handle, addr, port, server_sic_name, service, handler, opaque, ctx_id, log_mode);
    if (!record)
        return -1;
    // Without virtual systems the bind option asks for nothing; it is
    // handed over as the demultiplexed ports want it.
    const fw_bindopt bindopt = {BINDOPT_VR, 0, 0, {}};
    // Only a demultiplexed port gets the bind option; a plain port gets null.
    const fw_bindopt *bind = record->demux_mode != HVSICDEMUX_PLAIN ? &bindopt : nullptr;
    // A connect that returns null has already reported to
    // sic_client_connected, which released the record: one completion.
    FwConn *conn = fwasync_connect_e_bindopt_ex(env, addr, port, 0, sic_client_connected, record,
                                                sic__client_timeout(), bind);
    // pending gets the record only while its connect is in flight.
    if (conn) {
        // It reports from the loop only: the record is still there.
        record->conn = conn;
        if (pending)
            *pending = record;
    }
    // A 0 covers both a connect in flight and one already reported as failed; only setup errors
    // return -1.
    return 0;
}

int sic_client_connected(FwConn *conn, void *opaque, int)
{
    auto *record = static_cast<SicClientConn *>(opaque);
    // On a failed connect, the application handler is called once with a null connection, and the
    // record is freed here because no connection owns it.
    if (!conn) {
        CLIENT_DEBUG("sic_client_connection_failed: Failed to connect to peer (conn =%p)",
                     static_cast<void *>(conn));
        if (record->app_handler)
            record->app_handler(nullptr, record->app_opaque, 0);
        CLIENT_DEBUG("sic_client_connected: SIC error - Client could not connect to server");
        sic__client_free(record);
        return -1;
    }
    fwasync_set_ctx_id(conn, record->ctx_id);
    // From here on the connection owns the record and frees it through sic__client_free when it
    // closes.
    fwasync_set_opaque(conn, record, sic__client_free);
    record->conn = conn;
    // The end handler first: every failure from here on reaches the
    // application through it.
    conn->end_cb = sic_client_end_handler;
    // Both the status and the peer must exist before any step records an error or a server name on
    // them.
    if (sic__conn_status_attach(conn, record->service) < 0 || !(conn->sic_peer = FwPeer_create())) {
        CLIENT_DEBUG("sic_client_connected: could not create peer.");
        sic_set_errno(conn, SIC_ERR_CLIENT_CONNECT_MEMORY, SIC_TXT_CLIENT_MEMORY);
        return -1;
    }
    // A port that takes the connection but speaks no secure channel leaves
    // the client waiting for the server's version until the time-out.
    sic__conn_status(conn)->silent_peer =
        "the port accepted the connection but did not answer the secure channel's handshake in time";
    // The version is the client's first bytes. In log mode nothing follows until the server
    // answers.
    if (fwasync_conn_send_int(conn, SIC_CLIENT_VERSION) < 0) {
        CLIENT_DEBUG("sic_client_connected: could not send version");
        sic_set_errno(conn, SIC_ERR_CLIENT_SEND_VERSION, SIC_TXT_CLIENT_SEND_VERSION,
                      int(SIC_CLIENT_VERSION));
        return -1;
    }
    // Each wait gets the full time-out, and the deadline bounds the whole handshake from
    // started_at. For example, if the connect took 5 s, 30 s of the default 35 s remain.
    fwasync_set_timeout(conn, sic__client_timeout());
    conn->timeout_handler = sic__timeout_handler;
    sic__deadline_arm(conn, record->started_at + sic__client_timeout());
    conn->handler = sic_client_handler;
    // In log mode the server's version comes before the service is sent.
    if (record->log_mode) {
        conn->value = SICC_ASK_VERSION;
        return 1;
    }
    // The service leaves in the same write as the version.
    conn->value = SICC_SEND_SERVICE;
    // The service step runs now, so its bytes join the version's in one write.
    return sic__sent_more(conn, sic_client_handler(conn, nullptr, 0));
}

// Resolves the text and starts the connect; port in host order.
static int connect_text(SicHandle *handle, fwd_env *env, const char *text, int port,
                        const char *server_sic_name, const char *service, FwConnHandler handler, void *opaque,
                        int ctx_id, int log_mode, SicClientConn **pending = nullptr)
{
    // Cleared here as well, because resolving can fail before sic_client_do_connect runs.
    if (pending)
        *pending = nullptr;
    inx_addr_hvt addr{};
    // A null text fails as an unresolvable address, with -1 and no handler call.
    if (!text || !hostxaddr(text, &addr)) {
        CLIENT_DEBUG("sic_client_connect: cannot resolve the server address");
        return -1;
    }
    // The int port is cut to 16 bits and turned to network order, the order sic_client_do_connect
    // expects.
    return sic_client_do_connect(handle, env, &addr, htons(uint16_t(port)), server_sic_name, service, handler,
                                 opaque, ctx_id, log_mode, pending);
}

static int connect_ipv4(SicHandle *handle, fwd_env *env, uint32_t ip, uint16_t port,
                        const char *server_sic_name, const char *service, FwConnHandler handler, void *opaque,
                        int ctx_id, int log_mode)
{
    inx_addr_hvt addr{};
    // Unlike connect_text's, this port is passed on unconverted, so callers give it in network
    // order.
    xaddr_from_addr(ip, &addr);
    return sic_client_do_connect(handle, env, &addr, port, server_sic_name, service, handler, opaque, ctx_id,
                                 log_mode);
}

int sic_client_connect_with_context_id(SicHandle *handle, fwd_env *env, const char *addr, int port,
                                       const char *server_sic_name, const char *service,
                                       FwConnHandler handler, void *opaque, int ctx_id,
                                       SicClientConn **pending)
{
    // This is the only text variant that hands the in-flight record back through pending, and it
    // never uses log mode.
    return connect_text(handle, env, addr, port, server_sic_name, service, handler, opaque, ctx_id, 0,
                        pending);
}

int sic_client_connect(SicHandle *handle, const char *addr, int port, const char *server_sic_name,
                       const char *service, FwConnHandler handler, void *opaque)
{
    // No environment, context id 0, no log mode.
    return connect_text(handle, nullptr, addr, port, server_sic_name, service, handler, opaque, 0, 0);
}

int sic_client_connect_ctx(SicHandle *handle, const char *addr, int port, const char *server_sic_name,
                           const char *service, FwConnHandler handler, void *opaque, int ctx_id)
{
    return connect_text(handle, nullptr, addr, port, server_sic_name, service, handler, opaque, ctx_id, 0);
}

int sic_client_connect_e(SicHandle *handle, fwd_env *env, const char *addr, int port,
                         const char *server_sic_name, const char *service, FwConnHandler handler,
                         void *opaque)
{
    return connect_text(handle, env, addr, port, server_sic_name, service, handler, opaque, 0, 0);
}

int sic_client_connect_e_ctx(SicHandle *handle, fwd_env *env, const char *addr, int port,
                             const char *server_sic_name, const char *service, FwConnHandler handler,
                             void *opaque, int ctx_id)
{
    return connect_text(handle, env, addr, port, server_sic_name, service, handler, opaque, ctx_id, 0);
}

int sic_client_connect_ei(SicHandle *handle, fwd_env *env, uint32_t addr, uint16_t port,
                          const char *server_sic_name, const char *service, FwConnHandler handler,
                          void *opaque)
{
    // This IPv4 variant takes the port already in network order.
    return connect_ipv4(handle, env, addr, port, server_sic_name, service, handler, opaque, 0, 0);
}

int sic_client_connect_ei_ctx(SicHandle *handle, fwd_env *env, uint32_t addr, uint16_t port,
                              const char *server_sic_name, const char *service, FwConnHandler handler,
                              void *opaque, int ctx_id)
{
    return connect_ipv4(handle, env, addr, port, server_sic_name, service, handler, opaque, ctx_id, 0);
}

int sic_client_connect_eix(SicHandle *handle, fwd_env *env, const inx_addr_hvt *addr, uint16_t port,
                           const char *server_sic_name, const char *service, FwConnHandler handler,
                           void *opaque)
{
    // The caller's address goes straight to sic_client_do_connect, which checks it.
    return sic_client_do_connect(handle, env, addr, port, server_sic_name, service, handler, opaque, 0, 0);
}

int sic_client_connect_eix_ctx(SicHandle *handle, fwd_env *env, const inx_addr_hvt *addr, uint16_t port,
                               const char *server_sic_name, const char *service, FwConnHandler handler,
                               void *opaque, int ctx_id)
{
    return sic_client_do_connect(handle, env, addr, port, server_sic_name, service, handler, opaque, ctx_id,
                                 0);
}

int sic_client_local_connect(SicHandle *handle, int port, const char *service, FwConnHandler handler,
                             void *opaque)
{
    // The local variants always ask for the local SIC name. If get_local_address gives null,
    // connect_text returns -1.
    return connect_text(handle, nullptr, get_local_address(), port, SIC_LOCAL_SIC_NAME, service, handler,
                        opaque, 0, 0);
}

int sic_client_local_connect_ctx(SicHandle *handle, int port, const char *service, FwConnHandler handler,
                                 void *opaque, int ctx_id)
{
    return connect_text(handle, nullptr, get_local_address(), port, SIC_LOCAL_SIC_NAME, service, handler,
                        opaque, ctx_id, 0);
}

int sic_client_local_connect_e(SicHandle *handle, fwd_env *env, int port, const char *service,
                               FwConnHandler handler, void *opaque)
{
    return connect_text(handle, env, get_local_address(), port, SIC_LOCAL_SIC_NAME, service, handler, opaque,
                        0, 0);
}

int sic_client_local_connect_e_ctx(SicHandle *handle, fwd_env *env, int port, const char *service,
                                   FwConnHandler handler, void *opaque, int ctx_id)
{
    return connect_text(handle, env, get_local_address(), port, SIC_LOCAL_SIC_NAME, service, handler, opaque,
                        ctx_id, 0);
}

int sic_client_log_connect(SicHandle *handle, const char *addr, int port, const char *server_sic_name,
                           const char *service, FwConnHandler handler, void *opaque)
{
    // The log variants differ from their plain twins only in log_mode 1, which changes the order
    // of the first exchanges.
    return connect_text(handle, nullptr, addr, port, server_sic_name, service, handler, opaque, 0, 1);
}

int sic_client_log_connect_ctx(SicHandle *handle, const char *addr, int port, const char *server_sic_name,
                               const char *service, FwConnHandler handler, void *opaque, int ctx_id)
{
    return connect_text(handle, nullptr, addr, port, server_sic_name, service, handler, opaque, ctx_id, 1);
}

int sic_client_log_connect_e(SicHandle *handle, fwd_env *env, const char *addr, int port,
                             const char *server_sic_name, const char *service, FwConnHandler handler,
                             void *opaque)
{
    return connect_text(handle, env, addr, port, server_sic_name, service, handler, opaque, 0, 1);
}

int sic_client_log_connect_e_ctx(SicHandle *handle, fwd_env *env, const char *addr, int port,
                                 const char *server_sic_name, const char *service, FwConnHandler handler,
                                 void *opaque, int ctx_id)
{
    return connect_text(handle, env, addr, port, server_sic_name, service, handler, opaque, ctx_id, 1);
}

int sic_client_log_connect_ei(SicHandle *handle, fwd_env *env, uint32_t addr, uint16_t port,
                              const char *server_sic_name, const char *service, FwConnHandler handler,
                              void *opaque)
{
    // Both the IPv4 address and the port are passed on unconverted, as in sic_client_connect_ei.
    return connect_ipv4(handle, env, addr, port, server_sic_name, service, handler, opaque, 0, 1);
}

int sic_client_log_connect_ei_ctx(SicHandle *handle, fwd_env *env, uint32_t addr, uint16_t port,
                                  const char *server_sic_name, const char *service, FwConnHandler handler,
                                  void *opaque, int ctx_id)
{
    return connect_ipv4(handle, env, addr, port, server_sic_name, service, handler, opaque, ctx_id, 1);
}

int sic_client_log_connect_eix_ctx(SicHandle *handle, fwd_env *env, const inx_addr_hvt *addr, uint16_t port,
                                   const char *server_sic_name, const char *service, FwConnHandler handler,
                                   void *opaque, int ctx_id)
{
    // This is the log twin of sic_client_connect_eix_ctx; there is no log variant without a
    // context id for this address form.
    return sic_client_do_connect(handle, env, addr, port, server_sic_name, service, handler, opaque, ctx_id,
                                 1);
}
