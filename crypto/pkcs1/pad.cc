// PKCS#1 v1.5 block padding: 00, block type, padding string, 00, data.
#include <cstring>

#include "base/util/hvBinBuf.h"
#include "crypto/pkcs1/internal/pkcs1_internal.h"
#include "crypto/pkcs1/pkcs1.h"
#include "crypto/rand/fwrand.h"

// Type 2 padding: random bytes, each zero drawn again until it is not.
static int random_nonzero(unsigned char *pad, int len)
{
    // Fill everything at once, then redraw single bytes that came out zero, since a zero would end
    // the type 2 padding early.
    if (fwrand_gen(pad, len) != 0)
        return -1;
    for (int i = 0; i < len; ++i)
        while (pad[i] == 0)
            if (fwrand_gen(&pad[i], 1) != 0)
                return -1;
    return 0;
}

// k is the block length, n the data length. With k=128 and n=35, pad_len is 90: out[0]=0,
// out[1]=type, out[2..91] padding, out[92]=0, data in out[93..127].
int fwpkcs1pad(int type, const unsigned char *data, int n, unsigned char *out, int k)
{
    int pad_len = k - n - 3;
    if (pad_len < 0) {
        PKCS1_DEBUG("fwpkcs1pad Error pad length = %d", pad_len);
        return -1;
    }
    unsigned char *pad = out + 2;
    switch (type) {
    case 0:
        memset(pad, 0, static_cast<size_t>(pad_len));
        break;
    case 1:
        memset(pad, 0xff, static_cast<size_t>(pad_len));
        break;
    case 2:
        if (random_nonzero(pad, pad_len) != 0) {
            PKCS1_DEBUG("fwpkcs1pad: the random generator failed");
            return -1;
        }
        break;
    // An unknown type returns before out is written.
    default:
        PKCS1_DEBUG(" fwpkcs1pad unknown block type %d", type);
        return -1;
    }
    out[0] = 0;
    out[1] = static_cast<unsigned char>(type);
    out[2 + pad_len] = 0;
    if (n > 0)
        memcpy(out + 3 + pad_len, data, static_cast<size_t>(n));
    return 0;
}

// With wrap set, data points into info's DigestInfo, which stays alive until fwpkcs1pad copies it;
// out is set to k bytes, all of which fwpkcs1pad writes.
int hvPKCS1Pad(hvBinBuf &out, int k, fw_md_type md, const unsigned char *data, int n, int type, int wrap)
{
    hvBinBuf info;
    if (wrap) {
        if (hvPKCS1DigestInfo(data, n, md, info) < 0)
            return -1;
        data = info.Data();
        n = static_cast<int>(info.Len());
    }
    if (k < 0)
        return -1;
    out.Set(static_cast<uint32_t>(k));
    return fwpkcs1pad(type, data, n, out.Data(), k) == 0 ? 0 : -1;
}
