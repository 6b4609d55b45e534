// Feeds arbitrary extnValue bytes to a parse routine of the certificate
// table (the first byte picks the row, the second the critical flag): the
// list takes what parses, and composing the list back either fails cleanly
// or gives extensions that parse again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <openssl/x509v3.h>

#include "cert/ext/fwExtensionsList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 1 << 14)
        return 0;
    const fwExtParser *table = Get_ExtParserTable();
    int rows = 0;
    while (table[rows].oid)
        ++rows;
    const fwExtParser &row = table[data[0] % rows];
    ASN1_OCTET_STRING *value = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(value, data + 2, static_cast<int>(size - 2));
    STACK_OF(X509_EXTENSION) *exts = sk_X509_EXTENSION_new_null();
    sk_X509_EXTENSION_push(exts, X509_EXTENSION_create_by_OBJ(nullptr, row.oid->get(), data[1] & 1, value));
    ASN1_OCTET_STRING_free(value);

    fwExtensionsList list;
    list.Parse(exts, table);
    FwStream text;
    list.Sprint(&text, 1);
    STACK_OF(X509_EXTENSION) *composed = nullptr;
    if (list.Compose(Get_ExtComposerTable(), &composed) == 0) {
        fwExtensionsList again;
        if (again.Parse(composed, table) != nullptr)
            abort();
    }
    sk_X509_EXTENSION_pop_free(composed, X509_EXTENSION_free);
    sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);
    return 0;
}
