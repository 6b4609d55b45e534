// INTEGER values as bytes and text.
#include <openssl/bn.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/debug/debug_gate.h"
#include "cert/asntext/asn_int.h"
#include "crypto/util/ossl_owner.h"

// Logs through the shared debug gate at level 0, like the other debug macros of the certificate
// code.
#define INT_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

// The content octets of the INTEGER; empty when there is none.
std::vector<unsigned char> content_of(const fwAsnInt *value)
{
    std::vector<unsigned char> content;
    unsigned char *encoded = nullptr;
    // The INTEGER is encoded to DER and read back past its tag and length; n stays -1 for a null
    // value, so the content stays empty.
    int n = value && value->get() ? i2d_ASN1_INTEGER(value->get(), &encoded) : -1;
    OsslBytes<unsigned char> der(encoded);
    if (n > 0) {
        const unsigned char *p = der.get();
        long len = 0;
        int tag = 0, cls = 0;
        // Bit 0x80 of the result flags a bad header, and then the content stays empty rather than
        // being read past the n encoded bytes.
        if (!(ASN1_get_object(&p, &len, &tag, &cls, n) & 0x80))
            content.assign(p, p + len);
    }
    return content;
}

} // namespace

std::vector<unsigned char> fwAsnInt_content(const fwAsnInt *value)
{
    return content_of(value);
}

namespace {

// Up to 4 content octets as a 32-bit two's complement number.
uint32_t as_32_bits(const std::vector<unsigned char> &content)
{
    // Sign extension: a set top bit in the first octet starts v at all ones, so {0xff, 0x7f} gives
    // 0xffffff7f (-129 as signed); with four octets the preset bits are all shifted out.
    uint32_t v = !content.empty() && (content[0] & 0x80) ? 0xffffffffu : 0;
    for (unsigned char b : content)
        v = v << 8 | b;
    return v;
}

std::vector<unsigned char> bytes_of(const fwAsnInt *value)
{
    std::vector<unsigned char> content = content_of(value);
    // Long, empty and negative values keep their two's complement octets; only a non-negative
    // value of at most four octets is rebuilt without its leading 0x00 sign octet, so {0x00, 0x80}
    // becomes {0x80}.
    if (content.size() > 4 || content.empty() || (content[0] & 0x80))
        return content;
    uint32_t v = as_32_bits(content);
    std::vector<unsigned char> bytes;
    // do/while, so that zero still yields the one byte {0x00}.
    do {
        bytes.insert(bytes.begin(), static_cast<unsigned char>(v & 0xff));
        v >>= 8;
    } while (v);
    return bytes;
}

fwString text_of(const fwAsnInt *value, const char *pair_format)
{
    if (!value || !value->get())
        return fwString("null");
    std::vector<unsigned char> content = content_of(value);
    std::string text;
    char piece[16];
    if (content.size() > 4) {
        for (unsigned char b : content) {
            snprintf(piece, sizeof piece, pair_format, b);
            text += piece;
        }
    } else {
        // A negative short value prints as unsigned: -1, content {0xff}, prints 4294967295.
        snprintf(piece, sizeof piece, "%u", as_32_bits(content));
        text = piece;
    }
    return fwString(text.c_str());
}

} // namespace

fwAsnInt *AsnIntFromBuf(const unsigned char *bytes, unsigned len)
{
    if (!bytes || len == 0) {
        INT_DEBUG("AsnIntFromBuf: at least one argument is invalid");
        return nullptr;
    }
    OsslPtr<BIGNUM> bn(BN_bin2bn(bytes, static_cast<int>(len), nullptr));
    bool ok = bn != nullptr;
    // A set top bit makes the value negative: less 2 to the power of its bits.
    if (ok && (bytes[0] & 0x80)) {
        OsslPtr<BIGNUM> span(BN_new());
        // For bytes {0xff}, 255 less 2 to the 8th (256) gives -1; {0x00, 0xff} has no top bit and
        // stays 255.
        ok = span && BN_set_bit(span.get(), static_cast<int>(len * 8)) &&
             BN_sub(bn.get(), bn.get(), span.get());
    }
    ASN1_INTEGER *integer = ok ? BN_to_ASN1_INTEGER(bn.get(), nullptr) : nullptr;
    if (!integer)
        return nullptr;
    fwAsnInt *value = new fwAsnInt;
    value->Replace(integer);
    return value;
}

void FreeAsnInt(fwAsnInt *value)
{
    delete value;
}

int fwCert_IsSameSerialNumber(const fwAsnInt *a, const fwAsnInt *b)
{
    return a && b && a->get() && b->get() && ASN1_INTEGER_cmp(a->get(), b->get()) == 0 ? 1 : 0;
}

int AsnInt2Buf(const fwAsnInt *value, unsigned char *out, int size)
{
    if (!value || !value->get())
        return -1;
    std::vector<unsigned char> bytes = bytes_of(value);
    int len = static_cast<int>(bytes.size());
    if (len == 0)
        return -1;
    if (!out)
        return len;
    if (size < len)
        return -1;
    std::copy(bytes.begin(), bytes.end(), out);
    return len;
}

int AsnInt2BinBuf(const fwAsnInt *value, hvBinBuf &buf)
{
    // Two passes: a null out first returns only the length, which sizes buf before the bytes are
    // written into it.
    int len = AsnInt2Buf(value, nullptr, 0);
    if (len < 0)
        return -1;
    buf.Set(static_cast<uint32_t>(len));
    return AsnInt2Buf(value, buf.Data(), len);
}

fwString fwAsnInt_2_string(const fwAsnInt *value)
{
    return text_of(value, "%02x");
}

fwString fwAsnInt_2_log_string(const fwAsnInt *value)
{
    return text_of(value, "%02x ");
}

void fwAsnInt_print(const fwAsnInt *value)
{
    fwString text = fwAsnInt_2_string(value);
    printf("%s\n", text.getstr());
}

int fwAsnInt_Get32(const fwAsnInt *value, int &out)
{
    std::vector<unsigned char> content = content_of(value);
    // 4294967295 needs five content octets (a 0x00 sign octet first) and so is refused, though it
    // would fit in 32 bits.
    if (content.empty() || content.size() > 4)
        return -1;
    out = static_cast<int>(as_32_bits(content));
    return 0;
}
