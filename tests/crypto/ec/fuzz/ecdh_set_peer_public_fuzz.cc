// Feeds arbitrary peer values to the key exchange, as they arrive from a
// peer: the first byte picks group 19 (even) or 20 (odd), the rest is the
// value; a value that is taken is derived with.
#include <cstddef>
#include <cstdint>

#include "base/debug/debug.h"
#include "crypto/ec/hvECDH.h"
#include "support/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_set_dbgerrorfunc(quiet, nullptr);
    fw_seterrorfunc(quiet, nullptr);
    if (size < 1 || size > 4096)
        return 0;
    hvECDH ecdh(data[0] % 2 ? 20u : 19u);
    if (!ecdh.generate())
        return 0;
    if (ecdh.setPeerPublic(data + 1, static_cast<unsigned>(size - 1)) && ecdh.derive()) {
        unsigned char secret[48];
        ecdh.getShared(secret, sizeof secret);
    }
    return 0;
}
