// Reads arbitrary bytes as a chain buffer: a list comes back only with an
// OK certificate in every slot, and writing it gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/debug/debug.h"
#include "cert/x509/fwCerts.h"
#include "support/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    fw_set_dbgerrorfunc(quiet, nullptr);
    fwCerts *certs = fwCerts_buf2Certs(reinterpret_cast<const char *>(data), static_cast<int>(size));
    if (!certs)
        return 0;
    for (int i = 0; i < certs->Size(); ++i)
        if (!certs->Get(i) || !certs->Get(i)->OK())
            abort();
    int len = fwCerts_2buf(certs, nullptr, 0);
    if (len < 0)
        abort();
    std::vector<char> out(static_cast<size_t>(len));
    if (fwCerts_2buf(certs, out.data(), len) != len)
        abort();
    // The buffer read is the whole input, so the one written is the input.
    if (static_cast<size_t>(len) != size || memcmp(out.data(), data, size) != 0)
        abort();
    fwCerts_Free(certs);
    return 0;
}
