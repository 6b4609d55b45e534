// Reads an RSA key from arbitrary sets in the compact binary form, as a key
// stored in a set arrives.
#include <cstddef>
#include <cstdint>

#include "base/debug/debug.h"
#include "base/set/EncodeSet.h"
#include "base/set/fwset.h"
#include "crypto/rsa/hvrsa.h"
#include "support/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_set_dbgerrorfunc(quiet, nullptr);
    fw_seterrorfunc(quiet, nullptr);
    if (size > 65536)
        return 0;
    fwset *set = DecodeFwset(data, static_cast<int>(size));
    if (!set)
        return 0;
    EVP_PKEY_free(hvRSA_from_set(set));
    fwset_destroy(set);
    return 0;
}
