// Decodes arbitrary text as Base64 or a PEM body: the count stays within
// what the caller's buffer must hold, and the input bytes survive an
// encode-decode round trip.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/util/b64.h"

static void fail(const char *what)
{
    fprintf(stderr, "%s\n", what);
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    int len = static_cast<int>(size);
    // Exactly the room the decoder promises to stay within.
    std::vector<unsigned char> out(3 * (size / 4));
    int n = B642Bin(out.data(), reinterpret_cast<const char *>(data), len);
    if (n < 0 || static_cast<size_t>(n) > out.size())
        fail("count outside the decoded room");

    std::vector<char> text(4 * ((size + 2) / 3) + 1);
    int text_len = Bin2B64(text.data(), data, len);
    if (text_len != (size ? static_cast<int>(text.size()) - 1 : 0) ||
        text[static_cast<size_t>(text_len)] != '\0')
        fail("encoded text of the wrong length");
    std::vector<unsigned char> back(3 * (static_cast<size_t>(text_len) / 4) + 1);
    int m = B642Bin(back.data(), text.data(), text_len);
    if (m != len || memcmp(back.data(), data, size) != 0)
        fail("bytes lost in a round trip");
    return 0;
}
