// Reads arbitrary bytes as a certificate-and-CRL bundle: nothing is added
// on failure, and what was read writes back as a bundle.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/debug/debug.h"
#include "cert/x509/fwPKCS7.h"
#include "support/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    fw_set_dbgerrorfunc(quiet, nullptr);
    fwCerts certs(0);
    fwCRLs crls(0);
    int rc =
        fwPKCS72CertCRL(reinterpret_cast<const char *>(data), static_cast<unsigned>(size), &certs, &crls);
    if (rc != 0 && (certs.Count() != 0 || crls.Count() != 0))
        abort();
    int len = -1;
    if (rc == 0 && fwCertCRL2PKCS7(&certs, &crls, nullptr, 0, len) == 0 && len > 0) {
        std::vector<char> out(static_cast<size_t>(len));
        fwCertCRL2PKCS7(&certs, &crls, out.data(), static_cast<unsigned>(len), len);
    }
    return 0;
}
