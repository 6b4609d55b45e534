// Owners of the TLS library's deprecated key types (RSA, DH and the RSA
// method table), for the few files that still call that interface. EC_KEY's
// owner is in ossl_owner.h, usable without the exemption below. Such
// a file defines OPENSSL_SUPPRESS_DEPRECATED before its first include, as it
// does for the calls themselves; other files take their owners from
// ossl_owner.h alone.
#pragma once

#ifndef OPENSSL_SUPPRESS_DEPRECATED
#error "define OPENSSL_SUPPRESS_DEPRECATED before the first include to use the deprecated key types"
#endif

#include "crypto/util/ossl_owner.h"

#include <openssl/dh.h>
#include <openssl/rsa.h>

NEXAL_OSSL_OWNER(DH, DH_free);
NEXAL_OSSL_OWNER(RSA, RSA_free);
NEXAL_OSSL_OWNER(RSA_METHOD, RSA_meth_free);
