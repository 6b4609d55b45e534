// Imports ECDSA keys from arbitrary sets in the compact binary form, as a
// key stored in a set arrives, and writes back what it gives.
#include <cstddef>
#include <cstdint>

#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "crypto/crypto_fuzz_test_support.h"
#include "crypto/ecdsa/hvECDSA.h"
#include "crypto/util/ossl_owner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fwset *set = fuzz_input_set(data, size);
    if (!set)
        return 0;
    OsslPtr<EC_KEY> key(hvECDSA_from_set(set));
    if (key) {
        fwset *back = hvECDSA_to_set(key.get());
        if (back)
            fwobj_destroy(back);
    }
    fwPubKey *checked = fwImportECDSAKey(FW_PK_FORMAT_SET, set, FW_PK_SET_FORM_SIZE, 0);
    fwFreePubKey(checked);
    fwset_destroy(set);
    return 0;
}
