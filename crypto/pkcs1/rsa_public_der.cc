// An RSAPublicKey read by its own checked parse. The TLS library's generic
// decoder sets itself up anew for every key, which costs more than the
// rest of a certificate's decode; a public key has two numbers, read here
// and handed to the library as parameters.
#include "base/util/byte_reader.h"
#include "crypto/pkcs1/internal/pkcs1_internal.h"
#include "crypto/util/ossl_owner.h"

namespace {

// A DER INTEGER that is not negative, in its shortest form, as a number.
// A first octet with its top bit set would make it negative; a leading zero
// is allowed only before such an octet, or alone for zero.
BIGNUM *take_unsigned_integer(hvByteReader *r)
{
    const unsigned char *content;
    size_t len;
    if (hvreader_take_der(r, 0x02, &content, &len) < 0 || len < 1 || (content[0] & 0x80) != 0)
        return nullptr;
    if (len > 1 && content[0] == 0 && (content[1] & 0x80) == 0)
        return nullptr;
    return BN_bin2bn(content, static_cast<int>(len), nullptr);
}

} // namespace

EVP_PKEY *pkcs1__decode_public(const unsigned char *der, size_t len)
{
    hvByteReader in = hvreader_over(der, len);
    const unsigned char *content;
    size_t content_len;
    if (hvreader_take_der(&in, 0x30, &content, &content_len) < 0 || !hvreader_done(&in))
        return nullptr;
    hvByteReader numbers = hvreader_over(content, content_len);
    OsslPtr<BIGNUM> n(take_unsigned_integer(&numbers));
    OsslPtr<BIGNUM> e(n ? take_unsigned_integer(&numbers) : nullptr);
    if (!e || !hvreader_done(&numbers))
        return nullptr;
    pkcs1__numbers parts = {};
    parts.n = n.get();
    parts.e = e.get();
    return pkcs1__from_numbers(parts);
}
