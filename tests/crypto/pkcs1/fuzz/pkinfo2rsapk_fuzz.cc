// Reads the modulus and exponent of arbitrary bytes taken as an X.509
// SubjectPublicKeyInfo.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/debug/debug.h"
#include "crypto/pkcs1/rsa_formats.h"
#include "support/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_set_dbgerrorfunc(quiet, nullptr);
    // Inputs above 64 KiB are skipped.
    if (size > 65536)
        return 0;
    unsigned char *modulus = nullptr;
    unsigned char *exponent = nullptr;
    int modulus_len = 0;
    int exponent_len = 0;
    // On success each number lies inside the input, so neither length can reach the input size.
    // The buffers are freed only after a successful decode.
    if (fwPkInfo2RsaPk(data, static_cast<int>(size), &modulus, &modulus_len, &exponent, &exponent_len) == 0) {
        if (modulus_len >= static_cast<int>(size) || exponent_len >= static_cast<int>(size))
            abort();
        free(modulus);
        free(exponent);
    }
    return 0;
}
