// Unwraps arbitrary bytes as a PKCS#8 PrivateKeyInfo of an RSA key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/debug/debug.h"
#include "crypto/pkcs1/rsa_formats.h"
#include "support/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_set_dbgerrorfunc(quiet, nullptr);
    if (size > 65536)
        return 0;
    std::vector<unsigned char> buf(data, data + size);
    int len = static_cast<int>(size);
    if (fwPKCS1fromPKCS8(buf.data(), &len) == 0 && (len < 1 || len >= static_cast<int>(size)))
        abort();
    return 0;
}
