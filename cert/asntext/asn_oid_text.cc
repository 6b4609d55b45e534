// OBJECT IDENTIFIER values as text.
#include <openssl/objects.h>

#include "cert/asntext/asn_oid_text.h"
#include "crypto/util/hvcrypto_mt.h"

fwString AsnOid2fwString(const fwAsnOid &oid)
{
    // One text buffer for the process, under the crypto "DEBUG" lock when
    // the environment runs several threads.
    static char text[256];
    HVCRYPTO_LOCK(HVCRYPTO_DEBUG);
    text[0] = '\0';
    if (oid.get() && OBJ_length(oid.get()) > 0)
        OBJ_obj2txt(text, sizeof text, oid.get(), 1);
    fwString out(text);
    HVCRYPTO_UNLOCK(HVCRYPTO_DEBUG);
    return out;
}
