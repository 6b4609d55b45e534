// Verifies arbitrary bytes as a Signed with a fixed RSA key, and with no
// key: the result is always one of the four, and never a success without a
// key. The seeds were signed with this key's private half.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "cert/sign/x509_sign.h"
#include "crypto/rsa/hvSRSA.h"
#include "support/hex_bytes.h"

// A 512-bit RSAPublicKey.
static const char kPublicKey[] =
    "3048024100c9ad32bf863677874d9b3d8106f954ae618b4ac5ab2b6d0870c31b0762013fc20e6bc8"
    "bc3942f87d4bc9b06696b1221b2da1b52b545008b23e4675520c3eaa030203010001";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const Bytes der = unhex(kPublicKey);
    static hvSRSA key(FW_PK_FORMAT_PUBLIC_DER, der.data(), static_cast<int>(der.size()));
    if (size > 1 << 16)
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data);
    int rc = fw_VerifySigned(&key, bytes, static_cast<int>(size));
    if (rc < FW_SIGNED_UNSUPPORTED || rc > FW_SIGNED_VERIFIED)
        abort();
    rc = fw_VerifySigned(nullptr, bytes, static_cast<int>(size));
    if (rc < FW_SIGNED_UNSUPPORTED || rc >= FW_SIGNED_VERIFIED)
        abort();
    return 0;
}
