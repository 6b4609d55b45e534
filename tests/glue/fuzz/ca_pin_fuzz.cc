// Reads arbitrary text as the configured SHA-1 fingerprint of the server's
// CA certificate. It is taken exactly when it is 40 hexadecimal digits, or
// 20 pairs of them with a colon between each two, and then gives the 20
// bytes those pairs spell; a refused text leaves the output as it was.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "glue/identity/internal/sic_id_internal.h"

namespace {

// The fingerprint as the format defines it, read here on its own.
bool expected(const std::string &text, unsigned char out[20])
{
    const bool colons = text.size() == 59;
    if (!colons && text.size() != 40)
        return false;
    const size_t step = colons ? 3 : 2;
    for (size_t i = 0; i < 20; i++) {
        const size_t at = i * step;
        if (colons && i > 0 && text[at - 1] != ':')
            return false;
        if (!isxdigit(static_cast<unsigned char>(text[at])) ||
            !isxdigit(static_cast<unsigned char>(text[at + 1])))
            return false;
        out[i] = static_cast<unsigned char>(std::stoul(text.substr(at, 2), nullptr, 16));
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 256)
        return 0;
    // The configuration hands over a C string: it ends at the first NUL.
    const std::string text = std::string(reinterpret_cast<const char *>(data), size).c_str();
    unsigned char want[20];
    const bool ok = expected(text, want);
    unsigned char got[20];
    memset(got, 0xA5, sizeof got);
    if (sic_id__parse_ca_sha1(text.c_str(), got) != ok)
        abort();
    if (ok ? memcmp(got, want, sizeof got) != 0 : got[0] != 0xA5 || memcmp(got, got + 1, sizeof got - 1) != 0)
        abort();
    return 0;
}
