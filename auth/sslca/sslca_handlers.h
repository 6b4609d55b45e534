// The server and client handlers of the sslca methods, and the wrappers of
// their clear member, which stop TLS once authentication is done so that
// the connection goes on in clear. Each is the handler of a method table
// entry whose opaque is the scheme's definitions (SSLcaDef) and whose
// save-opaque callback is check_if_sslca_auth_and_save_opaque.
#pragma once

#include "runtime/conn/fwasync.h"

int auth_sslca_srv_handler(FwConn *conn, void *data, int len);
int auth_sslca_clnt_handler(FwConn *conn, void *data, int len);
int auth_SSLcaclear_srv_handler(FwConn *conn, void *data, int len);
int auth_SSLcaclear_clnt_handler(FwConn *conn, void *data, int len);
