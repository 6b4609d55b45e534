// The step a SIC connection is in and why it failed: kept on the
// connection's SIC record beside the first error number, so that a refused
// connection says where and why without the debug lines.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/debug/debug_gate.h"
#include "sic/conn/internal/sic_conn_internal.h"

void sic_set_step(FwConn *conn, const char *handler, const char *state)
{
    SicConnStatus *status = sic__conn_status(conn);
    if (!status)
        return;
    status->handler = handler;
    status->state = state;
}

static void record_reason(SicConnStatus *status, const char *reason)
{
    if (status->step_failure)
        return;
    std::string text;
    if (status->handler)
        text =
            std::string(status->handler) + (status->state ? std::string(" at ") + status->state : "") + ": ";
    text += sic__printable(reason);
    if (text.size() > SIC_ERRMSG_MAX)
        text.resize(SIC_ERRMSG_MAX);
    status->step_failure = strdup(text.c_str());
    if (!status->step_failure)
        TD_DEBUG_LINE(0, "sic_set_step_reason: could not allocate memory");
}

void sic_set_step_reason(FwConn *conn, const char *format, ...)
{
    SicConnStatus *status = sic__conn_status(conn);
    if (!status || status->step_failure || !format)
        return;
    char reason[SIC_ERRMSG_MAX + 1];
    va_list ap;
    va_start(ap, format);
    vsnprintf(reason, sizeof reason, format, ap);
    va_end(ap);
    record_reason(status, reason);
}

// Whether the peer reset the connection: a socket whose peer sent a reset
// is closed on this side while its descriptor is still open, one whose peer
// only closed waits in CLOSE_WAIT.
static bool peer_reset(FwConn *conn)
{
    // Once the connection is ending its descriptor is closed, and the
    // number may already be another file's.
    if (conn->ending || conn->fd < 0)
        return false;
    tcp_info info{};
    socklen_t len = sizeof info;
    if (getsockopt(conn->fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
        return false;
    return info.tcpi_state == TCP_CLOSE;
}

void sic_note_conn_end(FwConn *conn)
{
    SicConnStatus *status = sic__conn_status(conn);
    if (!status || status->step_failure || !status->handler)
        return;
    switch (conn->close_reason) {
    case FWASYNC_CLOSE_PEER:
        record_reason(status, "peer closed the connection");
        break;
    case FWASYNC_CLOSE_READ:
        record_reason(status,
                      peer_reset(conn) ? "connection reset by peer" : "the connection could not be read");
        break;
    case FWASYNC_CLOSE_WRITE:
        record_reason(status,
                      peer_reset(conn) ? "connection reset by peer" : "the connection could not be written");
        break;
    default:
        break;
    }
}

const char *sic_errstep(FwConn *conn)
{
    SicConnStatus *status = sic__conn_status(conn);
    return status ? status->step_failure : nullptr;
}
