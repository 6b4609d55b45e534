// Decodes arbitrary text as PEM, strictly and not, with and without a set
// of characters to strip; and encodes the input bytes as PEM, which must
// decode strictly to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cert/pem/pem.h"

static const char kHeader[] = "-----BEGIN X-----";
static const char kFooter[] = "-----END X-----";

static void decode(const std::string &text, int strict, const char *strip)
{
    unsigned char *out = nullptr;
    int len = static_cast<int>(text.size());
    int rc = Base64Decode_PEM(text.c_str(), &out, len, kHeader, kFooter, strict, strip);
    if (rc == 0) {
        if (!out || len <= 0)
            abort();
        delete[] out;
    } else if (rc < -3 || rc > 0) {
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 1 << 16)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    decode(text, 1, nullptr);
    decode(text, 0, nullptr);
    decode(text, 0, " \t");

    fwString pem;
    if (Base64Encode_PEM(fwString("-----BEGIN X-----\r\n"), fwString("-----END X-----\r\n"),
                         hvBinBuf(data, size), pem) != 0)
        abort();
    unsigned char *out = nullptr;
    int len = pem.length();
    if (Base64Decode_PEM(pem.getstr(), &out, len, kHeader, kFooter, 1, nullptr) != 0 ||
        static_cast<size_t>(len) != size || memcmp(out, data, size) != 0) {
        fprintf(stderr, "the PEM written does not read back as the bytes\n");
        abort();
    }
    delete[] out;
    return 0;
}
