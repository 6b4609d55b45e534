// Whether the block a public-key operation recovered from a signature
// matches the signed data.
#include <cstring>

#include "base/util/hvBinBuf.h"
#include "crypto/pkcs1/internal/pkcs1_internal.h"
#include "crypto/pkcs1/pkcs1.h"

// A length difference returns false before memcmp reads anything.
static bool same_bytes(const unsigned char *a, int a_len, const unsigned char *b, int b_len)
{
    return a_len == b_len && memcmp(a, b, static_cast<size_t>(a_len)) == 0;
}

int fwComparePKCS1(fwPKop_type mode, fw_md_type md, const unsigned char *data, int dataLen,
                   const unsigned char *block, int blockLen)
{
    if (blockLen < 1) {
        PKCS1_DEBUG("fwComparePKCS1: Bad len %d", blockLen);
        return FW_PK_LEN_MISMATCH;
    }
    // FW_PKOP_RAW compares data to the block as-is; with FW_PKOP_RAW_OR_DIGEST an as-is match
    // suffices, and otherwise the DigestInfo test below decides.
    if (mode == FW_PKOP_RAW) {
        if (dataLen != blockLen)
            return FW_PK_LEN_MISMATCH;
        return memcmp(data, block, static_cast<size_t>(blockLen)) == 0 ? 0 : FW_PK_BAD;
    }
    if (mode == FW_PKOP_RAW_OR_DIGEST && same_bytes(data, dataLen, block, blockLen))
        return 0;
    // Other modes wrap data in the DigestInfo for md: a 32-byte SHA-256 digest becomes 51 bytes,
    // so only a 51-byte block can match.
    hvBinBuf info;
    if (hvPKCS1DigestInfo(data, dataLen, md, info) < 0)
        return FW_PK_FAILED;
    if (info.Len() != static_cast<uint32_t>(blockLen))
        return FW_PK_LEN_MISMATCH;
    return memcmp(info.Data(), block, info.Len()) == 0 ? 0 : FW_PK_BAD;
}
