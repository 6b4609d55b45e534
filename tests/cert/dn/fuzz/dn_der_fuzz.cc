// Decodes arbitrary bytes as a DER Name. A name that decodes is written as
// text and DER; the DER decodes again to the same DER.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cert/dn/fwdn.h"
#include "cert/dn/fwdn_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    fwDN dn(data, static_cast<int>(size));
    fwDNList list;
    list.DerDecode(data, static_cast<int>(size));
    if (!dn.GetName())
        return 0;
    dn.GetStr();
    dn.GetStr_ascii();
    const unsigned char *der = nullptr;
    int len = 0;
    if (dn.DerEncode(&der, &len) != 0)
        return 0;
    fwDN again(der, len);
    const unsigned char *der2 = nullptr;
    int len2 = 0;
    if (again.DerEncode(&der2, &len2) != 0 || std::string(reinterpret_cast<const char *>(der), len) !=
                                                  std::string(reinterpret_cast<const char *>(der2), len2)) {
        fprintf(stderr, "the DER written does not read back as itself\n");
        abort();
    }
    return 0;
}
