// Whole-buffer encoding and decoding of one ASN.1 value.
#pragma once

#include "base/util/hvBinBuf.h"
#include "cert/asn1/fwasn_type.h"

// The DER of value in out (resized to it); 0, or -1 when encoding fails.
// flag is 1 at every caller; the encoding is DER whatever it is.
int fwASN_EncodeBuf(const fwAsnType &value, hvBinBuf &out, int flag);
// The DER of value copied into buf, which holds size bytes; len receives
// its length, or the encoder's negative result. 0, or -1 when encoding
// fails or the encoding is longer than size. A null buf only measures.
int fwASN_EncodeBuf(const fwAsnType &value, char *buf, int size, int &len, int flag);
// Decodes one value that takes exactly len bytes of buf; 0, or -1 when it
// does not decode or ends before the buffer does.
int fwASN_DecodeBuf(fwAsnType &value, const char *buf, int len);
// The DER OCTET STRING of len bytes in out. A negative len or null data is
// handed back as it is with nothing written; otherwise the result of
// encoding it (0 or -1).
int asn1_der_encode_octet_string(const unsigned char *data, int len, hvBinBuf &out);
