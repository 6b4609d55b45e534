// Attaching a SicConnStatus record to a connection.
#include <cstdlib>
#include <cstring>

#include "base/debug/debug_gate.h"
#include "sic/conn/internal/sic_conn_internal.h"

int sic__conn_status_attach(FwConn *conn, const char *service)
{
    // A null connection or one already carrying a status is refused, so a status and its recorded
    // error are never replaced.
    if (!conn || conn->sic_status)
        return -1;
    auto *status = static_cast<SicConnStatus *>(calloc(1, sizeof(SicConnStatus)));
    // A failed copy frees the half-made record, leaving the connection without one.
    if (!status || (service && !(status->service = strdup(service)))) {
        TD_DEBUG_LINE(0, "sic__conn_status_attach: could not allocate memory");
        free(status);
        return -1;
    }
    conn->sic_status = status;
    return 0;
}

SicConnStatus *sic__conn_status(FwConn *conn)
{
    return conn ? conn->sic_status : nullptr;
}

void sic__conn_status_release(FwConn *conn)
{
    if (!conn || !conn->sic_status)
        return;
    SicConnStatus *status = conn->sic_status;
    // Detached before freeing, so the connection never points at freed memory and a second release
    // returns at once.
    conn->sic_status = nullptr;
    free(status->service);
    free(status->message);
    free(status->step_failure);
    free(status);
}
