// Big numbers to and from binary attributes of sets, least significant
// byte first.
#include "base/set/fwobj.h"
#include "base/util/secret_bytes.h"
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
    // The number may be a private exponent.
    hvSecret bytes(FW_BN_MAX_BYTES);
    fwset *obj = nullptr;
    if (BN_bn2lebinpad(bn, bytes.data(), len) == len && (obj = fwobj_new("")) != nullptr)
        fwobj_putbinary(obj, name, bytes.data(), len);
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
    hvSecret bytes(FW_BN_MAX_BYTES);
    int len = fwobj_getbinary(set, name, bytes.data(), int(bytes.size()));
    if (len < 1)
        return nullptr;
    return BN_lebin2bn(bytes.data(), len, nullptr);
}

BIGNUM *fwSetValue2BN(fwset *set, const char *name)
{
    if (!set || !name)
        return nullptr;
    return fwSetAttr2BN(fwobj_getobj(set, name, 0), "value");
}
