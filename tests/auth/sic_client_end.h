// What the library's SIC client handed on at the end of a method run over
// loopback: the outcome and the state of the connection's TLS, if it has
// any. The tests register client_end with a ClientEnd as its opaque.
#pragma once

#include <string>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "sic/conn/sic_conn_status.h"

struct ClientEnd {
    int calls = 0;
    int error = -1;
    std::string message;
    std::string step; // the step that failed and why, empty when none
    int tls_state = -1;
};

inline int client_end(FwConn *conn, void *opaque, int)
{
    auto *end = static_cast<ClientEnd *>(opaque);
    end->calls++;
    end->error = conn ? sic_errno(conn) : -1;
    end->message = conn && sic_errmsg(conn) ? sic_errmsg(conn) : "";
    end->step = conn && sic_errstep(conn) ? sic_errstep(conn) : "";
    const _hvxSSL *tls = conn ? hvxSSL_fwasyncGetSSL(conn) : nullptr;
    end->tls_state = tls ? tls->state : -1;
    return 0;
}
