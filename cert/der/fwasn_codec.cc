// Encoding and decoding one value over a whole buffer.
#include <cstring>

#include "base/debug/debug_gate.h"
#include "cert/asn1/fwasn_basic.h"
#include "cert/der/fwasn_codec.h"

#define DER_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// The value is encoded into a temporary first, so out is left untouched when encoding fails. The
// last parameter is ignored.
int fwASN_EncodeBuf(const fwAsnType &value, hvBinBuf &out, int)
{
    hvBinBuf der;
    if (value.BEnc(der) < 0)
        return -1;
    out.Set(der.Data(), der.Len());
    return 0;
}

int fwASN_EncodeBuf(const fwAsnType &value, char *buf, int size, int &len, int)
{
    hvBinBuf der;
    // len is set before any check, so the caller sees the encoder's negative result or the full
    // length even when -1 is returned because the buffer is too small.
    len = value.BEnc(der);
    if (len < 0)
        return -1;
    if (!buf)
        return 0;
    if (len > size) {
        DER_DEBUG("fwASN_EncodeBuf: the encoding of %d bytes does not fit in %d", len, size);
        return -1;
    }
    // A zero-length encoding copies nothing.
    if (len > 0)
        memcpy(buf, der.Data(), static_cast<size_t>(len));
    return 0;
}

int fwASN_DecodeBuf(fwAsnType &value, const char *buf, int len)
{
    if (!buf || len < 0) {
        DER_DEBUG("BDecPdu failed to decoded");
        return -1;
    }
    fwAsnReadBuf in(reinterpret_cast<const unsigned char *>(buf), static_cast<size_t>(len));
    int consumed = 0;
    if (value.BDec(in, consumed) != 0) {
        DER_DEBUG("BDecPdu failed to decoded");
        return -1;
    }
    // Trailing bytes are rejected. For example, a len of 10 where the value takes 8 bytes returns
    // -1.
    if (consumed != len) {
        DER_DEBUG("fwASN_DecodeBuf not all the buffer was decoded");
        return -1;
    }
    return 0;
}

int asn1_der_encode_octet_string(const unsigned char *data, int len, hvBinBuf &out)
{
    if (len < 0 || !data)
        return len;
    fwAsnOcts octets;
    // The check also covers an fwAsnOcts whose underlying string failed to allocate.
    if (!octets.get() || !ASN1_OCTET_STRING_set(octets.get(), data, len))
        return -1;
    return fwASN_EncodeBuf(octets, out, 1);
}
