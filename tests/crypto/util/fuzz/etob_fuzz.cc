// Reads arbitrary text as six words: every result is one of the four, and a
// text read as valid is written back by btoe as words that read back to the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crypto/util/six_words.h"

static void fail(const char *what)
{
    fprintf(stderr, "%s\n", what);
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 256)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    unsigned char bytes[8];
    const int rc = etob(bytes, text.c_str());
    if (rc < -2 || rc > 1)
        fail("result outside -2..1");
    if (rc != 1)
        return 0;
    char words[SIX_WORDS_TEXT_MAX];
    unsigned char back[8];
    if (!btoe(words, bytes) || etob(back, words) != 1 || memcmp(back, bytes, 8) != 0)
        fail("valid text does not round trip");
    return 0;
}
