// Reading the handshakes' 4-byte numbers and asking for the next bytes, for
// the client and server state machines alike.
#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

#include "sic/conn/internal/sic_conn_internal.h"

uint32_t sic__be32_at(const void *data)
{
    uint32_t v;
    memcpy(&v, data, 4);
    return ntohl(v);
}

bool sic__wire_text_ok(const void *data, int len)
{
    if (!data || len < 1)
        return false;
    const void *nul = memchr(data, '\0', size_t(len));
    return nul == static_cast<const char *>(data) + len - 1;
}

int sic__ask(FwConn *conn, int state, uint32_t len)
{
    conn->value = state;
    return fwasync_conn_get(conn, len) < 0 ? -1 : 1;
}
