// The release calls of the owners that the layer's public structs hold.
#include "auth/ssl/ctx/hvxssl_owned.h"

#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/ctx/internal/ssl_owner.h"
#include "auth/ssl/session/hvxssl_session.h"

// Each overload hands its pointer to that type's one release. The three TLS library types go
// through their owners' free calls; params and session records go through the layer's own Free
// functions.
void hvxSSL_Release::operator()(SSL *ssl) const
{
    OsslFree<SSL>{}(ssl);
}

void hvxSSL_Release::operator()(SSL_CTX *ctx) const
{
    OsslFree<SSL_CTX>{}(ctx);
}

void hvxSSL_Release::operator()(SSL_SESSION *session) const
{
    OsslFree<SSL_SESSION>{}(session);
}

// This drops one reference. The params are released only when their count reaches zero.
void hvxSSL_Release::operator()(_hvxSSLparams *params) const
{
    hvxSSLparams_Free(params);
}

void hvxSSL_Release::operator()(hvxSSLsession *record) const
{
    hvxSSLsession_Free(record);
}
