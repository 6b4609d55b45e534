// The server side of one accepted connection: its record, its time-out and
// its end.
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include <atomic>
#include <mutex>

#include "base/debug/debug_gate.h"
#include "runtime/net/sockets.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/conn/sic_errors.h"
#include "sic/handover/sic_handover.h"
#include "sic/server/internal/sic_server_internal.h"
#include "sic/settings/sic_settings.h"

#define SERVER_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

constexpr int64_t min_timeout_ms = 35000;
constexpr int64_t max_timeout_ms = 120000;
// -1: not read yet. Servers on loops of their own threads ask at once; the
// lock lets one of them read the setting and the others wait for it.
std::atomic<int> timeout_ms{-1};
std::mutex timeout_lock;

} // namespace

// The setting in seconds, taken whole as a 64-bit product so that a large
// number cannot wrap into the allowed range.
static int read_timeout()
{
    char text[64];
    if (!GetSicServerTimeout(text, sizeof text) || text[0] == '\0')
        return int(min_timeout_ms);
    char *end = nullptr;
    errno = 0;
    long long seconds = strtoll(text, &end, 10);
    const bool number =
        errno == 0 && end != text && *end == '\0' && seconds >= 0 && seconds <= max_timeout_ms / 1000;
    const int64_t ms = number ? int64_t(seconds) * 1000 : -1;
    if (ms < min_timeout_ms || ms > max_timeout_ms) {
        SERVER_DEBUG(
            "sic_new_conn: Could not  use SIC_SERVER_REGISTRY_TIMEOUT using SIC_SERVER_DEFAULT_TIMEOUT ");
        return int(min_timeout_ms);
    }
    return int(ms);
}

int sic__server_timeout()
{
    int ms = timeout_ms.load(std::memory_order_acquire);
    if (ms >= 0)
        return ms;
    std::lock_guard<std::mutex> hold(timeout_lock);
    ms = timeout_ms.load(std::memory_order_acquire);
    if (ms < 0) {
        ms = read_timeout();
        timeout_ms.store(ms, std::memory_order_release);
    }
    return ms;
}

void sic__server_reset_timeout()
{
    timeout_ms.store(-1, std::memory_order_release);
}

void sic__server_set_timeout(int ms)
{
    timeout_ms.store(ms, std::memory_order_release);
}

int sic__server_conn_timeout(const SicServer *server)
{
    return server->log_server ? SIC_SERVER_LOG_TIMEOUT : sic__server_timeout();
}

static void free_record(void *opaque)
{
    auto *record = static_cast<SicServerConn *>(opaque);
    if (!record)
        return;
    for (int i = 0; record->methods && i < record->n_methods; i++)
        free(record->methods[i]);
    free(record->methods);
    free(record->service);
    sic_hvsicdemux_uds_free(&record->demux);
    sic_handle_release(record->handle);
    if (record->conn)
        sic__conn_status_release(record->conn);
    sic_server_destroy(record->server);
    free(record);
}

void sic_server_end_handler(FwConn *conn)
{
    auto *record = static_cast<SicServerConn *>(conn->opaque);
    SicServer *server = record ? record->server : nullptr;
    // From the given-back state on the application had the connection: it was told. A
    // connection handed to another process is that process's to report.
    const bool tell = server && conn->value != SICS_GIVEN_BACK && !record->handed_over &&
                      !sic__server_stopped(server) && server->handler;
    sic__server_hold_cancel(conn);
    sic__handshake_end(conn, "sic_server_end_handler", tell, tell ? server->handler : nullptr,
                       tell ? server->opaque : nullptr);
}

FwConn *sic_new_conn(int sock, SicServer *server)
{
    if (!server) {
        TD_ERROR_LINE(0, "sic_new_conn: server_opq is NULL");
        SkClose(sock);
        return nullptr;
    }
    const int timeout = sic__server_conn_timeout(server);
    FwConn *conn = fwasync_new_conn_e(server->env, sock);
    if (!conn) {
        SERVER_DEBUG("sic_new_conn: Could not create new connection for socket %d.", sock);
        SkClose(sock);
        return nullptr;
    }
    conn->end_cb = sic_server_end_handler;
    auto *record = static_cast<SicServerConn *>(calloc(1, sizeof(SicServerConn)));
    if (!record) {
        SERVER_DEBUG("sic_new_conn: could not allocate mem.");
        fwasync_end_conn(conn);
        return nullptr;
    }
    // The record holds the connection's reference on the server, and on its
    // handle, from here.
    server->refcount.fetch_add(1, std::memory_order_relaxed);
    record->server = server;
    record->handle = sic_handle_hold(server->handle);
    record->conn = conn;
    record->fd = sock;
    fwasync_set_opaque(conn, record, free_record);
    if (!(conn->sic_peer = FwPeer_create())) {
        SERVER_DEBUG("sic_new_conn: could not create peer.");
        fwasync_end_conn(conn);
        return nullptr;
    }
    if (server->demux_mode == HVSICDEMUX_DEMUXER && !(record->demux = sic_hvsicdemux_uds_msg_data_init())) {
        SERVER_DEBUG("sic_new_conn: sic_hvsicdemux_uds_msg_data_init failed");
        fwasync_end_conn(conn);
        return nullptr;
    }
    if (sic__conn_status_attach(conn, nullptr) < 0) {
        SERVER_DEBUG("sic_new_conn: Could not allocate mem.");
        fwasync_end_conn(conn);
        return nullptr;
    }
    sic__conn_status(conn)->silent_peer = "the peer connected but sent nothing of the secure channel's "
                                          "handshake in time";
    conn->handler = sic_server_handler;
    conn->value = SICS_VERSION;
    conn->timeout_handler = sic__timeout_handler;
    fwasync_set_timeout(conn, timeout);
    record->deadline_at = sic__now_ms() + timeout;
    sic__deadline_arm(conn, record->deadline_at);
    SERVER_DEBUG("sic_new_conn: SIC_SERVER_REGISTRY_TIMEOUT %d.", timeout);
    // A receiver's connection was handed over after the demultiplexer read
    // the client's version: its first input comes from the record.
    if (server->demux_mode == HVSICDEMUX_RECEIVER) {
        record->replaying = 1;
        record->replay_want = 4;
    } else if (fwasync_conn_get(conn, 4) < 0) {
        fwasync_end_conn(conn);
        return nullptr;
    }
    fwasync_set_events(conn);
    if (server->handle) {
        fwasync_set_ctx_id(conn, server->ctx_id);
    } else if (server->decision_point == SIC_CTX_ACCEPT) {
        int rc = sic_server_set_sic_identity(conn);
        if (rc != 1) {
            SERVER_DEBUG("sic_new_conn: failed to set sic idenity, conn=%p", static_cast<void *>(conn));
            sic_set_errno(conn, rc > 0 ? rc : SIC_ERR_AUTHENTICATION,
                          "Failure to set SIC identity, decision state = SIC_CTX_ACCEPT");
            fwasync_end_conn(conn);
            return nullptr;
        }
    }
    return conn;
}
