// Owners of what the layer's public structs hold: the TLS library's
// objects (a connection, a context, a session) and one reference to the
// layer's own counted records (params, session records). Each is released
// by its one call on every path out of its holder, and reads as the
// pointer that the TLS library's and the layer's calls take.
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

template <class T> class hvxSSL_Owned : public std::unique_ptr<T, hvxSSL_Release> {
public:
    using std::unique_ptr<T, hvxSSL_Release>::unique_ptr;
    operator T *() const { return this->get(); }
};
