// Big numbers to and from binary attributes of sets, least significant
// byte first.
#include <openssl/crypto.h>

#include "base/set/fwobj.h"
#include "crypto/pk/fwBN.h"

fwset *fwBN2SetAttr(const BIGNUM *bn, const char *name)
{
    if (!bn || !name)
        return nullptr;
    int len = BN_num_bytes(bn);
    if (len > FW_BN_MAX_BYTES)
        return nullptr;
    // Zero has no bytes; one zero byte keeps it readable as a number.
    if (len == 0)
        len = 1;
    unsigned char bytes[FW_BN_MAX_BYTES];
    fwset *obj = nullptr;
    if (BN_bn2lebinpad(bn, bytes, len) == len && (obj = fwobj_new("")) != nullptr)
        fwobj_putbinary(obj, name, bytes, len);
    // The number may be a private exponent.
    OPENSSL_cleanse(bytes, static_cast<size_t>(len));
    return obj;
}

int fwBN2SetValue(fwset *set, const char *name, const BIGNUM *bn)
{
    if (!set || !name || !bn)
        return -1;
    fwset *member = fwBN2SetAttr(bn, "value");
    if (!member)
        return -1;
    fwobj_putobj(set, name, member);
    return 0;
}

BIGNUM *fwSetAttr2BN(fwset *set, const char *name)
{
    if (!set || !name)
        return nullptr;
    unsigned char bytes[FW_BN_MAX_BYTES];
    int len = fwobj_getbinary(set, name, bytes, sizeof bytes);
    if (len < 1)
        return nullptr;
    BIGNUM *bn = BN_lebin2bn(bytes, len, nullptr);
    OPENSSL_cleanse(bytes, static_cast<size_t>(len));
    return bn;
}

BIGNUM *fwSetValue2BN(fwset *set, const char *name)
{
    if (!set || !name)
        return nullptr;
    return fwSetAttr2BN(fwobj_getobj(set, name, 0), "value");
}
