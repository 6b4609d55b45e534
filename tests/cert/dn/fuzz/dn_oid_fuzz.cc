// Turns arbitrary keywords into OIDs. An OID that comes out has a keyword
// (or "OID." form) that gives the same OID again.
#include <openssl/objects.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cert/dn/dn_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1024)
        return 0;
    const std::string keyword(reinterpret_cast<const char *>(data),
                              strnlen(reinterpret_cast<const char *>(data), size));
    fwAsnOid *oid = fwDN_Str2OID(keyword.c_str());
    if (!oid)
        return 0;
    std::string back = fwDN_OID2Str(oid->get());
    fwAsnOid *again = fwDN_Str2OID(back.c_str());
    if (!again || !(*again == *oid)) {
        fprintf(stderr, "%s gave %s, which does not give the same OID\n", keyword.c_str(), back.c_str());
        abort();
    }
    delete again;
    delete oid;
    return 0;
}
