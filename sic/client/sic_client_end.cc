// The client handshake's end: the one report to the application of a
// handshake that failed after the connect.
#include "sic/client/internal/sic_client_internal.h"
#include "sic/conn/internal/sic_conn_internal.h"

void sic_client_end_handler(FwConn *conn)
{
    auto *record = static_cast<SicClientConn *>(conn->opaque);
    // From the given-back state on the application had the connection: it was told.
    const bool tell = record && conn->value != SICC_GIVEN_BACK && conn->sic_status;
    sic__handshake_end(conn, "sic_client_end_handler", tell, tell ? record->app_handler : nullptr,
                       tell ? record->app_opaque : nullptr);
}
