// Reads arbitrary bytes as EC key parameters: the curve is one of the three
// the library signs with, or 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <openssl/obj_mac.h>

#include "base/debug/debug.h"
#include "cert/x509/fwCert.h"
#include "support/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    fw_set_dbgerrorfunc(quiet, nullptr);
    int nid = ECDSA_parameters_to_NID(data, static_cast<int>(size));
    if (nid != 0 && nid != NID_X9_62_prime256v1 && nid != NID_secp384r1 && nid != NID_secp521r1)
        abort();
    return 0;
}
