// The software RSA key: what it is and the forms it exports.
#include <cstring>

#include "base/util/hvBinBuf.h"
#include "crypto/rsa/hvSRSA.h"
#include "crypto/rsa/hvrsa.h"
#include "crypto/rsa/internal/rsa_internal.h"

// private_ is decided here, once, from whether the key holds a nonzero private exponent.
hvSRSA_imp::hvSRSA_imp(EVP_PKEY *key) : key_(key), private_(rsa__has_private(key)) {}

hvSRSA_imp::~hvSRSA_imp() = default;

int hvSRSA_imp::OK()
{
    // A null key reports 0 bits. Every method that begins with OK() therefore turns a missing key
    // into its error answer.
    return Nbits() > 0;
}

int hvSRSA_imp::Flags()
{
    if (!OK())
        return 0;
    // There are only two flag sets, and private_ chooses between them. A key that fails OK() has
    // no flags.
    return private_ ? 0x559 : 0x150;
}

int hvSRSA_imp::Nbits()
{
    return key_ ? EVP_PKEY_get_bits(key_.get()) : 0;
}

int hvSRSA_imp::GetLen(fwPK_Len_Type type)
{
    if (!OK())
        return -1;
    switch (type) {
    case FW_PK_LEN_BITS:
        // This is always a multiple of 8, because it is derived from Nbytes rather than from
        // Nbits.
        return Nbytes() * 8;
    case FW_PK_LEN_BLOCK:
    case FW_PK_LEN_MODULUS:
        return Nbytes();
    }
    // Any other length type gives -1, as does a key that fails OK().
    return -1;
}

void hvSRSA_imp::Herror()
{
    hvRSA_herror(key_.get());
}

int hvSRSA_imp::Export(fwPK_Format format, void *dest, int size)
{
    static const char who[] = "hvSRSA_imp::Export";
    if (!OK())
        return FW_PK_NO_KEY;
    if (format == FW_PK_FORMAT_PUBLIC_DER || format == FW_PK_FORMAT_PRIVATE_DER) {
        hvBinBuf der;
        if (hvRSA_to_buf(key_.get(), der, format == FW_PK_FORMAT_PRIVATE_DER) != 0)
            return FW_PK_BAD_ARG;
        int len = static_cast<int>(der.Len());
        // A null dest is a size query: the DER length is returned and nothing is copied.
        if (!dest)
            return len;
        if (size < len)
            return FW_PK_SHORT_OUTPUT;
        memcpy(dest, der.Data(), der.Len());
        return len;
    }
    // For the set form, dest is the address of the caller's fwset pointer, and size must equal
    // FW_PK_SET_FORM_SIZE exactly.
    if (format == FW_PK_FORMAT_SET) {
        if (size != FW_PK_SET_FORM_SIZE) {
            RSA_DEBUG("%s: wrong pointer length %d", who, size);
            return FW_PK_BAD_ARG;
        }
        if (!dest) {
            RSA_DEBUG("%s: cannot assign to NULL pointer", who);
            return FW_PK_BAD_ARG;
        }
        fwset *set = hvRSA_to_set(key_.get());
        if (!set)
            return FW_PK_NO_KEY;
        *static_cast<fwset **>(dest) = set;
        return 0;
    }
    RSA_DEBUG("%s: %d not implemented", who, format);
    return FW_PK_UNSUPPORTED;
}
