// Key equality: two keys are equal when their public DER forms are.
#include <cstring>
#include <new>

#include "crypto/pk/fwPubKey.h"
#include "crypto/pk/internal/pk_debug.h"

// Returns 1 only when both keys export identical public DER bytes; a null key, a failed export or
// a failed allocation all give 0, the same answer as unequal keys.
int fwPubKey_Equal(fwPubKey *a, fwPubKey *b)
{
    static const char who[] = "fwPubKey_Equal";
    if (!a || !b) {
        PK_DEBUG("%s: bad input.", who);
        return 0;
    }
    // A null destination with size 0 asks only for the length, so the DER itself is fetched only
    // once both lengths agree.
    int len_a = a->Export(FW_PK_FORMAT_PUBLIC_DER, nullptr, 0);
    int len_b = b->Export(FW_PK_FORMAT_PUBLIC_DER, nullptr, 0);
    if (len_a < 1 || len_b < 1) {
        PK_DEBUG("%s: Cannot export key.", who);
        return 0;
    }
    if (len_a != len_b) {
        PK_DEBUG("%s: Different keys (length).", who);
        return 0;
    }
    unsigned char *der_a = new (std::nothrow) unsigned char[len_a];
    unsigned char *der_b = new (std::nothrow) unsigned char[len_b];
    int equal = 0;
    if (!der_a || !der_b)
        PK_DEBUG("%s: cannot allocate memory.", who);
    else if (a->Export(FW_PK_FORMAT_PUBLIC_DER, der_a, len_a) < 1 ||
             b->Export(FW_PK_FORMAT_PUBLIC_DER, der_b, len_b) < 1)
        PK_DEBUG("%s: Internal error.", who);
    else if (memcmp(der_a, der_b, len_a) != 0)
        PK_DEBUG("%s: Different keys.", who);
    else
        equal = 1;
    // Both buffers are freed on every path; delete[] on a null pointer does nothing.
    delete[] der_a;
    delete[] der_b;
    return equal;
}
