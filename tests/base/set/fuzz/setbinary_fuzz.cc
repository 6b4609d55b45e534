// Decodes arbitrary bytes as the binary form of an attribute set.
#include <cstddef>
#include <cstdint>

#include "base/debug/debug.h"
#include "base/set/EncodeSet.h"
#include "base/set/fwset.h"
#include "support/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_seterrorfunc(quiet, nullptr);
    if (size > 1 << 20)
        return 0;
    fwset_destroy(DecodeFwset(data, static_cast<int>(size), nullptr));
    return 0;
}
