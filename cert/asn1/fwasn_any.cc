// The registrations of typed ANY values.
#include <openssl/objects.h>

#include <cstring>

#include "base/util/hvBinBuf.h"
#include "cert/asn1/fwasn_any.h"
#include "cert/asn1/fwasn_basic.h"
#include "cert/asn1/fwasn_principal.h"
#include "crypto/util/ossl_owner.h"

namespace {

// One registration: the OID in numeric dotted text and the factory of an empty value of its type.
struct OidKey {
    const char *dotted;
    fwAsnType *(*make)();
};

fwAsnType *make_octets()
{
    return new fwAsnOcts;
}

fwAsnType *make_principal()
{
    return new fwASN_PrincipalName;
}

const OidKey oid_keys[] = {
    {"1.2.840.113549.1.7.1", make_octets},
    {"1.2.840.113549.1.9.22.1", make_octets},
    {"1.2.840.113549.1.9.23.1", make_octets},
    {"1.3.6.1.4.1.311.20.2.3", make_principal},
};

} // namespace

fwAsnType *fwAsnAny_NewForOid(const ASN1_OBJECT *key)
{
    char dotted[128];
    // The 1 asks for numeric form, so the text can be compared with the table's dotted strings;
    // only an exact match counts.
    if (!key || OBJ_obj2txt(dotted, sizeof dotted, key, 1) <= 0)
        return nullptr;
    for (const OidKey &k : oid_keys)
        if (strcmp(k.dotted, dotted) == 0)
            return k.make();
    return nullptr;
}

fwAsnType *fwAsnAny_NewForInt(long key)
{
    // Only key 1 is registered, as an INTEGER; any other key gives null.
    return key == 1 ? new fwAsnInt : nullptr;
}

fwAsnType *fwAsnAny_DecodeOid(const ASN1_OBJECT *key, const ASN1_TYPE *value)
{
    fwAsnType *typed = fwAsnAny_NewForOid(key);
    unsigned char *encoded = nullptr;
    // The ANY is re-encoded as a whole TLV so the typed value decodes its own tag and length; len
    // stays -1 when nothing is registered or there is no value.
    int len = typed && value ? i2d_ASN1_TYPE(value, &encoded) : -1;
    OsslBytes<unsigned char> der(encoded);
    if (len <= 0) {
        delete typed;
        return nullptr;
    }
    fwAsnReadBuf in(der.get(), static_cast<size_t>(len));
    int consumed = 0;
    int rc = typed->BDec(in, consumed);
    // Every byte must be consumed, so an encoding with trailing bytes is rejected as not of that
    // type.
    if (rc != 0 || consumed != len) {
        delete typed;
        return nullptr;
    }
    return typed;
}
