// Reads a DH key from arbitrary sets in the compact binary form, as a key
// stored in a put-key file arrives, and uses what it gives.
#include <cstddef>
#include <cstdint>

#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "crypto/crypto_fuzz_test_support.h"
#include "crypto/dh/dhkey.h"
#include "crypto/dh/hvSDH.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fwset *set = fuzz_input_set(data, size);
    if (!set)
        return 0;
    DhKey_binaryhash_fromset(set);
    hvDhKey *key = DhKey_fromset(set);
    if (key) {
        DhKey_gethash(key);
        fwset *back = DhKey_toset(key);
        if (back)
            fwobj_destroy(back);
        // The key with itself: its own public value as the peer's.
        unsigned char secret[16];
        DhKey_genkey(key, key, secret, sizeof secret);
        DhKey_destroy(key);
    }
    fwset_destroy(set);
    return 0;
}
