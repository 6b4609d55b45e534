// Decodes arbitrary bytes as GeneralNames. Every name gives a kind and text;
// a list that encodes reads back to the same kinds, texts and encoding.
#include <openssl/x509v3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cert/gn/fwgn.h"

static std::string encode(const fwGeneralNames &names)
{
    // A fixed 128 KiB buffer is used; a negative length means the names did not encode, and the
    // empty string stands for that.
    std::vector<unsigned char> buf(1 << 17);
    int len = names.DerEncode(buf.data(), static_cast<int>(buf.size()));
    return len < 0 ? "" : std::string(reinterpret_cast<const char *>(buf.data()), static_cast<size_t>(len));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const unsigned char *p = data;
    // d2i_GENERAL_NAMES advances p past the bytes it used, and bytes left after the list are
    // ignored.
    GENERAL_NAMES *decoded = d2i_GENERAL_NAMES(nullptr, &p, static_cast<long>(size));
    if (!decoded)
        return 0;
    // The names are taken into the library's own list, so the decoded stack can be freed at once.
    fwGeneralNames names(decoded);
    GENERAL_NAMES_free(decoded);
    FwStream stream;
    // The printout and the summary are not checked; the calls only run those writers on every
    // decoded list.
    names.Sprint(&stream, "names", 1);
    char summary[256];
    fwCert_CertNamesToStr(nullptr, &names, summary, sizeof summary);
    std::string der = encode(names);
    if (der.empty())
        return 0;
    p = reinterpret_cast<const unsigned char *>(der.data());
    decoded = d2i_GENERAL_NAMES(nullptr, &p, static_cast<long>(der.size()));
    fwGeneralNames again(decoded);
    GENERAL_NAMES_free(decoded);
    // Count, encoding, and each name's type and text must all match; the loop stops at the first
    // difference.
    bool same = again.Count() == names.Count() && encode(again) == der;
    for (int i = 0; same && i < names.Count(); ++i)
        same = again.Get(i)->GetType() == names.Get(i)->GetType() &&
               std::string(again.Get(i)->GetStr().getstr()) == names.Get(i)->GetStr().getstr();
    if (!same) {
        fprintf(stderr, "the names written do not read back as themselves\n");
        abort();
    }
    return 0;
}
