// Orders arbitrary sets of certificates into a chain and validates it. The
// first four bytes are the validation clock (big-endian seconds), the rest
// a chain buffer in any order. Ordering, path and signature validation and
// the chain's expiry must end without fault, name a level inside the
// chain, and agree on the expiry of a chain that passes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/debug/debug.h"
#include "cert/x509/fwCerts.h"
#include "support/fuzz_quiet.h"
#include "trust/anchor/chain_order.h"
#include "trust/validate/internal/validation_steps.h"
#include "trust/validate/path_validate.h"
#include "trust/validate/validate_clock.h"

static long fuzz_now;

static long read_now()
{
    return fuzz_now;
}

static void check_level(int rc, int level, const fwCerts &chain)
{
    if (rc == 0 ? level != -1 : level < -1 || level > chain.Top())
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4 || size > 1 << 16)
        return 0;
    fw_set_dbgerrorfunc(quiet, nullptr);
    fuzz_now =
        static_cast<long>(static_cast<uint32_t>(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3]);
    fwValidate_SetTimeSource(read_now);
    fwCerts *certs = fwCerts_buf2Certs(reinterpret_cast<const char *>(data + 4), static_cast<int>(size - 4));
    if (!certs)
        return 0;
    fwCerts chain(0);
    if (fwCerts_Sort(certs, &chain) == 0) {
        int level = 99;
        long expiry = -5;
        int rc = fwValidatePath(&chain, &level, &expiry);
        check_level(rc, level, chain);
        if (rc == 0 && expiry != fwGetChainExpiration(&chain))
            abort();
        rc = fwValidateSignatures(&chain, &level);
        check_level(rc, level, chain);
    }
    // The unordered set as it came: holes and strangers included.
    int level = 99;
    int rc = fwValidatePath(certs, &level, nullptr);
    check_level(rc, level, *certs);
    rc = fwValidateSignatures(certs, &level);
    check_level(rc, level, *certs);
    fwValidate_SetTimeSource(nullptr);
    fwCerts_Free(certs);
    return 0;
}
