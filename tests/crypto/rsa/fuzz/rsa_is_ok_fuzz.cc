// Asks whether arbitrary bytes are a usable RSA key in either PKCS#1 form.
#include <cstddef>
#include <cstdint>

#include "base/debug/debug.h"
#include "crypto/rsa/hvrsa.h"
#include "support/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_set_dbgerrorfunc(quiet, nullptr);
    if (size > 65536)
        return 0;
    int len = static_cast<int>(size);
    hvRSA_is_ok(data, len, 1);
    hvRSA_is_ok(data, len, 0);
    return 0;
}
