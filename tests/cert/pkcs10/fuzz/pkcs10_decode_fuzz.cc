// Reads arbitrary bytes as a PKCS#10 request: a request that verifies
// leaves a key and a subject in the template.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/debug/debug.h"
#include "cert/pkcs10/fwPkcs10.h"
#include "support/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    fw_set_dbgerrorfunc(quiet, nullptr);
    hvBinBuf der(data, static_cast<uint32_t>(size));
    fwCertTemplate tmpl;
    hvBinBuf password;
    if (fwDecode_full_pkcs10_with_password(der, tmpl, &password) == 0 && (!tmpl.PubKey() || !tmpl.Subject()))
        abort();
    return 0;
}
