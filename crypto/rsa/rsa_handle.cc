// The handles of software RSA keys: generated or imported.
#include "crypto/rsa/hvGenRSA.h"
#include "crypto/rsa/hvSRSA.h"
#include "crypto/rsa/hvrsa.h"
#include "crypto/rsa/internal/rsa_internal.h"

// Null data or a length below 1 gives null before the format is looked at. For the set form, data
// is the fwset pointer itself and len must equal FW_PK_SET_FORM_SIZE.
static EVP_PKEY *import_key(fwPK_Format format, const void *data, int len)
{
    if (!data || len < 1)
        return nullptr;
    switch (format) {
    case FW_PK_FORMAT_PUBLIC_DER:
    case FW_PK_FORMAT_PRIVATE_DER:
        return hvRSA_from_buf(static_cast<const unsigned char *>(data), len,
                              format == FW_PK_FORMAT_PRIVATE_DER);
    case FW_PK_FORMAT_SET:
        if (len != FW_PK_SET_FORM_SIZE) {
            RSA_DEBUG("hvSRSA_imp: wrong pointer length %d", len);
            return nullptr;
        }
        return hvRSA_from_set(static_cast<fwset *>(const_cast<void *>(data)));
    default:
        RSA_DEBUG("hvSRSA_imp: unsupported type to import: %d", format);
        return nullptr;
    }
}

// A failed generation or import hands a null key to hvSRSA_imp, giving a key object that is not OK
// rather than no object. The routines in rsa_hooks.cc check OK() and return null for it.
hvSRSA::hvSRSA(int bits, int exponent) : fwPubKey(new hvSRSA_imp(hvGenRSA(bits, exponent))) {}

hvSRSA::hvSRSA(fwPK_Format format, const void *data, int len)
    : fwPubKey(new hvSRSA_imp(import_key(format, data, len)))
{}
