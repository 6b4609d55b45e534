// A big number in the debug log: small ones as decimal and hexadecimal,
// others as a dump of their big-endian bytes.

#include "base/debug/debug.h"
#include "crypto/pk/fwBN.h"
#include "crypto/pk/internal/pk_debug.h"

void fwBN_herror(const BIGNUM *bn, const char *title)
{
    if (!herror__gate())
        return;
    if (!bn) {
        PK_DEBUG("%s: NULL", title);
        return;
    }
    if (BN_num_bits(bn) <= 32) {
        unsigned long word = BN_get_word(bn);
        PK_DEBUG("%s: %lu (0x%lx)", title, word, word);
        return;
    }
    int len = BN_num_bytes(bn);
    if (len > FW_BN_MAX_BYTES) {
        PK_DEBUG("%s: Number is too long to print", title);
        return;
    }
    unsigned char bytes[FW_BN_MAX_BYTES];
    BN_bn2bin(bn, bytes);
    PK_DEBUG("%s:", title);
    hex_herror(bytes, len);
}
