// Decodes arbitrary bytes as a signed object: a success leaves the object
// OK with DER that decodes again as it is; a failure leaves it not OK with
// one of the decoder's texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cert/asn1/fwutils.h"
#include "cert/der/fwasn_codec.h"
#include "cert/signed/fwSigned.h"

static bool known_error(const char *text)
{
    static const char *const kTexts[] = {
        "Empty data",
        "Error decoding buffer after trying both DER and Base64 formats",
        "Error Decoding DER buffer after Base64 conversion.",
    };
    for (const char *known : kTexts)
        if (text && strcmp(text, known) == 0)
            return true;
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    fwSigned obj(data, static_cast<unsigned>(size));
    fwASN_Signed value;
    if (obj.DecodeBuf(value) == 0) {
        fwASN_Signed again;
        if (!obj.OK() || obj.BufLen() == 0 ||
            fwASN_DecodeBuf(again, reinterpret_cast<const char *>(obj.GetBuf()),
                            static_cast<int>(obj.BufLen())) != 0)
            abort();
    } else if (obj.OK() || !known_error(obj.Error().getstr())) {
        abort();
    }
    return 0;
}
