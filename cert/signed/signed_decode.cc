// Decoding the kept bytes of a signed object: DER first, then PEM text.
#include <algorithm>
#include <cstring>

#include "base/debug/debug_gate.h"
#include "cert/der/fwasn_codec.h"
#include "cert/pem/pem.h"
#include "cert/signed/fwSigned.h"

#define SIGNED_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

struct Armour {
    const char *header;
    const char *footer;
};

// The armours tried, in order; the last one, without header or footer,
// stands for a buffer that names neither.
const Armour kArmours[] = {
    {"-----BEGIN CERTIFICATE-----", "-----END CERTIFICATE-----"},
    {"-----BEGIN X509 CRL-----", "-----END X509 CRL-----"},
    {"", ""},
};

// Whether text occurs within the first len bytes of data.
bool contains(const unsigned char *data, unsigned len, const char *text)
{
    const unsigned char *end = data + len;
    size_t n = strlen(text);
    return std::search(data, end, text, text + n) != end || n == 0;
}

} // namespace

int fwSigned::DecodeBuf(fwAsnType &value)
{
    fwSigned_imp *self = imp();
    if (fwASN_DecodeBuf(value, reinterpret_cast<const char *>(self->der), static_cast<int>(self->der_len)) ==
        0)
        return 0;

    const Armour *armour = kArmours;
    while (self->der && !contains(self->der, self->der_len, armour->header))
        ++armour;
    unsigned char *decoded = nullptr;
    int len = static_cast<int>(self->der_len);
    if (!self->der || Base64Decode_PEM(reinterpret_cast<const char *>(self->der), &decoded, len,
                                       armour->header, armour->footer, 1, nullptr) != 0) {
        SIGNED_DEBUG("fwSigned::DecodeBuf: neither DER nor PEM");
        SetError("Error decoding buffer after trying both DER and Base64 formats");
        return -1;
    }
    delete[] self->der;
    self->der = decoded;
    self->der_len = static_cast<unsigned>(len);

    if (fwASN_DecodeBuf(value, reinterpret_cast<const char *>(self->der), static_cast<int>(self->der_len)) !=
        0) {
        SIGNED_DEBUG("fwSigned::DecodeBuf: the PEM body is no DER value");
        SetError("Error Decoding DER buffer after Base64 conversion.");
        return -1;
    }
    return 0;
}
