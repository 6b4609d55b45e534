// ASN.1 objects read from files: raw DER, or the "{ASN}" form (the five
// characters "{ASN}" in any case, then two hexadecimal digits a byte, in
// byte order, and nothing else).
#pragma once

#include "base/util/hvBinBuf.h"

// The object's bytes in out (not decoded); 0, or -1 with the reason in err
// when err is not null (room for the path and 60 characters).
int fwCert_AsnBufFromFile(const char *path, hvBinBuf &out, char *err);
