// Parses arbitrary DN text. Whatever parses is written back; that text must
// parse again into the same name, with the same text and DER.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cert/dn/fwdn.h"

// abort makes the fuzzer record the input as a crash, after the reason and the text are printed.
static void fail(const char *what, const std::string &text)
{
    fprintf(stderr, "%s: %s\n", what, text.c_str());
    abort();
}

static std::string der_of(const fwDN &dn)
{
    const unsigned char *der = nullptr;
    int len = 0;
    // An empty string stands for a name that does not encode.
    return dn.DerEncode(&der, &len) == 0 ? std::string(reinterpret_cast<const char *>(der), len) : "";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    // strnlen stops at the first NUL, because the parser takes a C string and would not see bytes
    // after it.
    const std::string text(reinterpret_cast<const char *>(data),
                           strnlen(reinterpret_cast<const char *>(data), size));
    fwDN dn(text.c_str());
    const char *written = dn.GetStr();
    // The ascii text is not checked; the call only runs that writer on every parsed name.
    dn.GetStr_ascii();
    if (!written)
        return 0;
    fwDN again(written);
    if (!again.GetStr() || std::string(again.GetStr()) != written)
        fail("the text written does not read back as itself", text);
    if (der_of(again) != der_of(dn))
        fail("the text written reads back as another name", text);
    // Equal is checked only when the DER exists, since two empty encodings would pass the DER
    // comparison above without proving anything.
    if (!der_of(dn).empty() && again.Equal(dn) != 1)
        fail("the name read back is not equal to the name", text);
    return 0;
}
