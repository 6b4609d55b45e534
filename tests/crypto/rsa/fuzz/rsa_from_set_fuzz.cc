// Reads an RSA key from arbitrary sets in the compact binary form, as a key
// stored in a set arrives.
#include <cstddef>
#include <cstdint>

#include "base/set/fwset.h"
#include "crypto/crypto_fuzz_test_support.h"
#include "crypto/rsa/hvrsa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fwset *set = fuzz_input_set(data, size);
    if (!set)
        return 0;
    EVP_PKEY_free(hvRSA_from_set(set));
    fwset_destroy(set);
    return 0;
}
