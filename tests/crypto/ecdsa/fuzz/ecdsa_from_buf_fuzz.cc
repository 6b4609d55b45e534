// Imports ECDSA keys from arbitrary buffers, as they arrive in certificates
// and key files: two bytes of curve number (big-endian), one byte that
// picks the private form (odd) or the point (even), then the data. A key
// that is OK signs and checks once.
#include <cstddef>
#include <cstdint>

#include "base/debug/debug.h"
#include "crypto/ecdsa/hvECDSA.h"
#include "support/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_set_dbgerrorfunc(quiet, nullptr);
    fw_seterrorfunc(quiet, nullptr);
    if (size < 3 || size > 4096)
        return 0;
    int nid = data[0] << 8 | data[1];
    fwPK_Format format = data[2] & 1 ? FW_PK_FORMAT_PRIVATE_DER : FW_PK_FORMAT_PUBLIC_DER;
    hvECDSA_is_ok(data + 3, static_cast<int>(size - 3), format == FW_PK_FORMAT_PRIVATE_DER, nid);
    fwPubKey *key = fwImportECDSAKey(format, data + 3, static_cast<int>(size - 3), nid);
    if (key) {
        unsigned char digest[32] = {1};
        unsigned char sig[160];
        int len = key->Sign(FW_PKOP_RAW, FW_MD_SHA256, digest, 32, sig, sizeof sig);
        if (len > 0)
            key->Verify(FW_PKOP_RAW, FW_MD_SHA256, digest, 32, sig, len);
        fwFreePubKey(key);
    }
    return 0;
}
