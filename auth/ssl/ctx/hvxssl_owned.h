// Owners of what the layer's public structs hold: the TLS library's
// objects (a connection, a context, a session) and one reference to the
// layer's own counted records (params, session records). Each is released
// by its one call on every path out of its holder.
#pragma once

#include <openssl/ssl.h>

#include <memory>

struct _hvxSSLparams;
struct hvxSSLsession;

// The release call of each type. The TLS library's objects go through the
// layer's owner of their type, whose header is the layer's own and which a
// public header does not include; the records through their _Free call,
// which drops the one reference held.
struct hvxSSL_Release {
    void operator()(SSL *ssl) const;
    void operator()(SSL_CTX *ctx) const;
    void operator()(SSL_SESSION *session) const;
    void operator()(_hvxSSLparams *params) const;
    void operator()(hvxSSLsession *record) const;
};

// A plain owner: a call that takes the raw pointer is handed get(), so
// that each place that lends the object out says so.
template <class T> using hvxSSL_Owned = std::unique_ptr<T, hvxSSL_Release>;
