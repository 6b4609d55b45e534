// The first SIC error of a connection.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/debug/debug_gate.h"
#include "sic/conn/internal/sic_conn_internal.h"

// Only the first error is kept: once error is non-zero, every later call returns at once. A null
// format records the number and drops any message. Otherwise the text becomes "SIC Error for
// <service>: <text>", or "SIC Error: <text>" when there is no service, with control bytes escaped
// and the result cut to SIC_ERRMSG_MAX.
void sic_set_errno(FwConn *conn, int code, const char *format, ...)
{
    SicConnStatus *status = sic__conn_status(conn);
    if (!status || status->error != 0)
        return;
    status->error = code;
    if (!format) {
        free(status->message);
        status->message = nullptr;
        return;
    }
    char text[SIC_ERRMSG_MAX + 1];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    std::string message =
        status->service ? std::string("SIC Error for ") + status->service + ": " : "SIC Error: ";
    message += sic__printable(text);
    if (message.size() > SIC_ERRMSG_MAX)
        message.resize(SIC_ERRMSG_MAX);
    // A message that is already present stays, so only the number is new.
    if (status->message)
        return;
    status->message = strdup(message.c_str());
    TD_TOPIC_LINE("SIC", 1, 0, "%s", message.c_str());
}

// Returns 0 both when there is no status and when no error has been recorded.
int sic_errno(FwConn *conn)
{
    SicConnStatus *status = sic__conn_status(conn);
    return status ? status->error : 0;
}

const char *sic_errmsg(FwConn *conn)
{
    SicConnStatus *status = sic__conn_status(conn);
    return status ? status->message : nullptr;
}

const char *sic_type(FwConn *conn)
{
    SicConnStatus *status = sic__conn_status(conn);
    return status ? status->service : nullptr;
}

// Returns -1 for either null argument; otherwise writes the context id and returns 0.
int sic_get_fwconn_context_id(FwConn *conn, int *ctx_id)
{
    if (!conn || !ctx_id) {
        TD_DEBUG_LINE(0, "sic_get_fwconn_context_id: NULL conn or context id pointer");
        return -1;
    }
    *ctx_id = fwasync_get_ctx_id(conn);
    return 0;
}
