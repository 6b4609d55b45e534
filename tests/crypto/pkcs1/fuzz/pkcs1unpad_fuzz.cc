// Unpads arbitrary blocks: the first byte picks the expected type (0 to 3),
// the rest is the block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/debug/debug.h"
#include "crypto/pkcs1/pkcs1.h"
#include "support/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_set_dbgerrorfunc(quiet, nullptr);
    if (size < 1 || size > 4097)
        return 0;
    int type = data[0] % 4;
    // The block in a buffer of its exact size, so that any read past it shows.
    std::vector<unsigned char> block(data + 1, data + size);
    std::vector<unsigned char> out(block.size());
    int k = static_cast<int>(block.size());
    int len = fwpkcs1unpad(type, out.data(), block.data(), k);
    // Type 0 without padding gives the data from the third byte on: k - 2.
    if (len > k - 2 || len != fwpkcs1unpad(type, nullptr, block.data(), k))
        abort();
    return 0;
}
