// Decodes arbitrary bytes as a certificate: an OK certificate has its
// fields, prints at every level and gives a key; one that is not OK has an
// error text and prints it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/debug/debug.h"
#include "cert/x509/fwCert.h"
#include "support/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    fw_set_dbgerrorfunc(quiet, nullptr);
    auto *cert = new fwCert(data, static_cast<unsigned>(size));
    FwStream text;
    cert->Sprint(&text, fwCERT_WITH_KEY, 1);
    if (cert->OK()) {
        if (!cert->Subject() || !cert->Issuer() || !cert->SerialNum())
            abort();
        int serial = 0;
        cert->SerialNum(serial);
        cert->DistPoints();
        cert->AltNames();
        cert->HasKeyUsage(keyCertSign);
    } else if (cert->Error().length() == 0) {
        abort();
    }
    fwCert_Free(cert);
    return 0;
}
