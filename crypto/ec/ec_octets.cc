// Points and keys as bytes.
#include <openssl/crypto.h>

#include "crypto/ec/internal/ec_debug.h"
#include "crypto/ec/internal/ec_key_api.h"
#include "crypto/ec/internal/ec_octets.h"
#include "crypto/util/ossl_owner.h"

int hvEC_point_to_buf(const EC_GROUP *group, const EC_POINT *point, hvBinBuf &out)
{
    static const char who[] = "hvEC_point_to_buf";
    if (!group || !point) {
        EC_TOPIC("%s: bad params (%p, %p)", who, static_cast<const void *>(group),
                 static_cast<const void *>(point));
        return -1;
    }
    // The first call only sizes the encoding; an uncompressed P-256 point takes 65 bytes, a 0x04
    // prefix and two 32-byte coordinates.
    size_t len = EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, nullptr, 0, nullptr);
    if (len == 0) {
        EC_TOPIC("%s: EC_POINT_point2oct failed to get len", who);
        return -1;
    }
    out.Set(static_cast<uint32_t>(len));
    size_t len2 = EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, out.Data(), len, nullptr);
    // A length mismatch clears out, so no partly written point is left.
    if (len2 != len) {
        EC_TOPIC("%s: EC_POINT_point2oct len differs from len2 (%d != %d)", who, static_cast<int>(len),
                 static_cast<int>(len2));
        out.Clear();
        return -1;
    }
    return 0;
}

bool ec__set_public_octets(EC_KEY *key, const unsigned char *octets, size_t len)
{
    OsslPtr<EC_POINT> point(EC_POINT_new(eckey__group(key)));
    // The key's public value is replaced only when the octets decode to a point on the key's own
    // group.
    return point && EC_POINT_oct2point(eckey__group(key), point.get(), octets, len, nullptr) &&
           eckey__set_public(key, point.get());
}

int ec__private_der(const EC_KEY *key, hvBinBuf &out)
{
    OsslSecretBytes der;
    if (!key || !eckey__private_der(key, der))
        return -1;
    // out is marked sensitive before the private DER is copied into it.
    out.SetSensitive(1);
    out.Set(der.data(), static_cast<uint32_t>(der.size()));
    return 0;
}
