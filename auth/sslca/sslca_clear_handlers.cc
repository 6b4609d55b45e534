// The clear member of the sslca family: the full run in a level of its
// own, then TLS stops and the connection goes on in clear.
#include "auth/frame/auth_clear.h"
#include "auth/sslca/sslca_handlers.h"

namespace {

const AuthClearSide clear_client_side{"auth_SSLcaclear_clnt_handler", auth_SSLcaclear_clnt_handler,
                                      auth_sslca_clnt_handler, AUTH_CLEAR_CLIENT_RETURN, false};
const AuthClearSide clear_server_side{"auth_SSLcaclear_srv_handler", auth_SSLcaclear_srv_handler,
                                      auth_sslca_srv_handler, AUTH_CLEAR_SERVER_RETURN, true};

} // namespace

int auth_SSLcaclear_clnt_handler(FwConn *conn, void *, int)
{
    return auth_clear_run(conn, clear_client_side);
}

int auth_SSLcaclear_srv_handler(FwConn *conn, void *, int)
{
    return auth_clear_run(conn, clear_server_side);
}
