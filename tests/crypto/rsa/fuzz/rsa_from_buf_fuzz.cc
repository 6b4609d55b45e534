// Decodes arbitrary bytes as an RSA key's PKCS#1 DER: the first byte picks
// the private (odd) or the public form, the rest is the DER. A key is taken
// only from its exact DER, so one that decodes encodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/debug/debug.h"
#include "base/util/hvBinBuf.h"
#include "crypto/rsa/hvrsa.h"
#include "support/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_set_dbgerrorfunc(quiet, nullptr);
    if (size < 1 || size > 65536)
        return 0;
    int priv = data[0] & 1;
    int len = static_cast<int>(size - 1);
    EVP_PKEY *key = hvRSA_from_buf(data + 1, len, priv);
    if (!key)
        return 0;
    hvBinBuf der;
    if (hvRSA_to_buf(key, der, priv) != 0 || der.Len() != size - 1 ||
        memcmp(der.Data(), data + 1, size - 1) != 0)
        abort();
    EVP_PKEY_free(key);
    return 0;
}
