// Owners of the objects a PKCS#12 file is read into and written from,
// shared by the reader and the writer: the TLS library's types take their
// owners from the one owner header, and the file's own outer structure
// gets one here.
#pragma once

#include "crypto/util/ossl_owner.h"
#include "trust/p12/internal/p12_asn.h"

NEXAL_OSSL_OWNER(P12_PFX, P12_PFX_free);

using P12Pfx = OsslPtr<P12_PFX>;
using P12Safes = OsslPtr<STACK_OF(PKCS7)>;
using P12Bags = OsslPtr<STACK_OF(PKCS12_SAFEBAG)>;
using P12Bag = OsslPtr<PKCS12_SAFEBAG>;
using P12KeyInfo = OsslPtr<PKCS8_PRIV_KEY_INFO>;
using P12X509 = OsslPtr<X509>;
