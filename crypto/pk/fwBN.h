// Big numbers in attribute sets. A number is stored as a binary attribute
// of its bytes least significant first; as binary attributes are written
// from the last byte to the first, the stored text reads most significant
// first (0x0102 is stored as "0102").
#pragma once

#include <openssl/bn.h>

struct fwset;

// Largest number, in bytes, that a set holds.
enum : int { FW_BN_MAX_BYTES = 1024 };

// A new unnamed object holding the number as the binary attribute name;
// null for a null argument or a number longer than FW_BN_MAX_BYTES. Zero is
// stored as one zero byte.
fwset *fwBN2SetAttr(const BIGNUM *bn, const char *name);
// Stores the number as the attribute "value" of a new member object of that
// name in the set; 0, or -1 for a null argument or a failure.
int fwBN2SetValue(fwset *set, const char *name, const BIGNUM *bn);
// A new number from at most FW_BN_MAX_BYTES bytes of the binary attribute;
// null when the attribute is missing or empty or an argument is null.
BIGNUM *fwSetAttr2BN(fwset *set, const char *name);
// fwSetAttr2BN on the attribute "value" of the member object of that name
// (which is not created when missing).
BIGNUM *fwSetValue2BN(fwset *set, const char *name);
// Writes the number to the debug log, only while debugging is on.
void fwBN_herror(const BIGNUM *bn, const char *title);
