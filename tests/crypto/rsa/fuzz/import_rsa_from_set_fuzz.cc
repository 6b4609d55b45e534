// Imports an RSA key object from arbitrary sets in the compact binary form,
// through every set form the import accepts.
#include <cstddef>
#include <cstdint>

#include "base/set/fwset.h"
#include "crypto/crypto_fuzz_test_support.h"
#include "crypto/rsa/hvSRSA.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fwset *set = fuzz_input_set(data, size);
    if (!set)
        return 0;
    fwFreePubKey(fwImportRSAKey_from_Set(set));
    fwset_destroy(set);
    return 0;
}
