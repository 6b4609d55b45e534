// INTEGER values as bytes and text.
#pragma once

#include <vector>

#include "base/util/fwString.h"
#include "base/util/hvBinBuf.h"
#include "cert/asn1/fwasn_basic.h"

// A new INTEGER of the big-endian two's complement bytes (its content
// octets when they are minimal); null for null bytes or a len of 0.
fwAsnInt *AsnIntFromBuf(const unsigned char *bytes, unsigned len);
void FreeAsnInt(fwAsnInt *value);
// 1 when both are present and hold equal values, else 0.
int fwCert_IsSameSerialNumber(const fwAsnInt *a, const fwAsnInt *b);

// The bytes of an INTEGER: more than 4 content octets as they are (two's
// complement); otherwise the value's shortest big-endian bytes without a
// sign octet (at least one byte), or for a negative value its content
// octets. With a null out only the length; -1 for a null value or an out
// smaller than size.
int AsnInt2Buf(const fwAsnInt *value, unsigned char *out, int size);
// The same into buf (resized); the length or -1.
int AsnInt2BinBuf(const fwAsnInt *value, hvBinBuf &buf);

// The content octets of the INTEGER as encoded (two's complement, a sign
// octet included); empty for none.
std::vector<unsigned char> fwAsnInt_content(const fwAsnInt *value);

// 0 with the value read as a 32-bit number when it has at most four content
// octets; -1 for none or more.
int fwAsnInt_Get32(const fwAsnInt *value, int &out);

// "null" for a null value; more than 4 content octets as hexadecimal pairs
// ("%02x" each, with a blank after each in the log form); otherwise the
// value read as a 32-bit number in unsigned decimal.
fwString fwAsnInt_2_string(const fwAsnInt *value);
fwString fwAsnInt_2_log_string(const fwAsnInt *value);
// fwAsnInt_2_string as a line on standard output.
void fwAsnInt_print(const fwAsnInt *value);
