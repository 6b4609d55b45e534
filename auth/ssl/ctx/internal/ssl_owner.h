// Owners of the TLS layer's own objects, beside those of the library's
// cryptography (crypto/util/ossl_owner.h): only this layer links the TLS
// half of the library.
#pragma once

#include <openssl/ssl.h>

#include "crypto/util/ossl_owner.h"

NEXAL_OSSL_OWNER(SSL, SSL_free);
NEXAL_OSSL_OWNER(SSL_CTX, SSL_CTX_free);
NEXAL_OSSL_OWNER(SSL_SESSION, SSL_SESSION_free);
