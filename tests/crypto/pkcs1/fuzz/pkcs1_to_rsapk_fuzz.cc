// Reads the modulus and exponent of arbitrary bytes taken as a PKCS#1
// RSAPublicKey, builds the key again from them and reads that back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/debug/debug.h"
#include "crypto/pkcs1/rsa_formats.h"
#include "support/fuzz_quiet.h"

// Owns the modulus and exponent that one decode allocates and frees both on destruction; each
// object here is read only once.
struct numbers {
    unsigned char *modulus = nullptr;
    unsigned char *exponent = nullptr;
    int modulus_len = 0;
    int exponent_len = 0;
    ~numbers()
    {
        free(modulus);
        free(exponent);
    }
    int read(const unsigned char *der, size_t len)
    {
        return fwPKCS1toRsaPk(der, static_cast<int>(len), &modulus, &modulus_len, &exponent, &exponent_len);
    }
    // Lengths are compared first, so memcmp only runs over lengths both sides share.
    bool operator==(const numbers &other) const
    {
        return modulus_len == other.modulus_len && exponent_len == other.exponent_len &&
               memcmp(modulus, other.modulus, static_cast<size_t>(modulus_len)) == 0 &&
               memcmp(exponent, other.exponent, static_cast<size_t>(exponent_len)) == 0;
    }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_set_dbgerrorfunc(quiet, nullptr);
    if (size > 65536)
        return 0;
    numbers first;
    // Inputs that do not decode to a non-empty modulus and exponent are simply skipped.
    if (first.read(data, size) != 0 || first.modulus_len < 1 || first.exponent_len < 1)
        return 0;
    unsigned char *der = nullptr;
    int der_len = 0;
    // Numbers the decoder accepted must always encode again.
    if (fwRsaPk2PKCS1(first.modulus, first.modulus_len, first.exponent, first.exponent_len, &der, &der_len) !=
        0)
        abort();
    numbers again;
    // The re-encoded DER must decode back to the same numbers.
    if (again.read(der, static_cast<size_t>(der_len)) != 0 || !(again == first))
        abort();
    // der is freed only here; both abort paths end the process.
    free(der);
    return 0;
}
