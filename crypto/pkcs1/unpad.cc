// PKCS#1 v1.5 block unpadding. The block is fixed-size and in memory; every
// index below is checked against k before it is read.
#include <cstring>

#include "crypto/pkcs1/internal/pkcs1_internal.h"
#include "crypto/pkcs1/pkcs1.h"

// The padding length L of a block of a known type: the run of padding bytes
// from the third byte on. For type 0 the last zero is the separator, so L is
// one less than the run (-1 when there is none: the data starts at the
// third byte).
static int padding_length(int type, const unsigned char *block, int k)
{
    int run = 0;
    for (int i = 2; i < k; ++i, ++run) {
        bool padding = type == 1 ? block[i] == 0xff : type == 2 ? block[i] != 0 : block[i] == 0;
        if (!padding)
            break;
    }
    return type == 0 ? run - 1 : run;
}

int fwpkcs1unpad(int type, unsigned char *out, const unsigned char *block, int k)
{
    if (k < 2 || block[0] != 0 || block[1] != type) {
        PKCS1_DEBUG("fwpkcs1unpad wrong block type %d", k < 2 ? -1 : block[1]);
        return -2;
    }
    if (type < 0 || type > 2) {
        PKCS1_DEBUG("fwpkcs1unpad wnknown block type %d", type);
        return -1;
    }
    int pad_len = padding_length(type, block, k);
    int data_len = k - 3 - pad_len;
    if (data_len <= 0) {
        PKCS1_DEBUG("fwpkcs1unpad Error pad length  %d", pad_len);
        return -1;
    }
    if (block[2 + pad_len] != 0) {
        PKCS1_DEBUG("fwpkcs1unpad wrong trailing zero");
        return -2;
    }
    if (out)
        memcpy(out, block + 3 + pad_len, static_cast<size_t>(data_len));
    return data_len;
}
