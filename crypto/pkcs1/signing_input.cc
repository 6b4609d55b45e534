// The bytes a key signs for each signing mode, shared by the RSA and ECDSA
// keys.
#include "base/util/hvBinBuf.h"
#include "crypto/pk/fwPubKey.h"
#include "crypto/pkcs1/internal/pkcs1_internal.h"
#include "crypto/pkcs1/pkcs1.h"

int pkcs1__signing_input(int mode, int md, const unsigned char *in, int inLen, hvBinBuf &info,
                         const unsigned char **data, int *len)
{
    switch (mode) {
    case FW_PKOP_DIGEST:
    case FW_PKOP_DIGEST_2:
        if (hvPKCS1DigestInfo(in, inLen, static_cast<fw_md_type>(md), info) < 0)
            return FW_PK_NO_DIGEST_INFO;
        *data = info.Data();
        *len = static_cast<int>(info.Len());
        return 0;
    case FW_PKOP_RAW:
    case FW_PKOP_RAW_OR_DIGEST:
        *data = in;
        *len = inLen;
        return 0;
    default:
        return FW_PK_UNSUPPORTED;
    }
}
