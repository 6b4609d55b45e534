// Obscuring one-time passwords: a reversible form kept where the password
// must be used again, and a one-way form for comparing.
#include <cstring>

#include "base/debug/debug_gate.h"
#include "base/util/hvBinBuf.h"
#include "base/util/secret_bytes.h"
#include "base/util/strutil.h"
#include "crypto/md/hv_md.h"
#include "crypto/util/ugly_code.h"
#include "sic/ica/internal/ica_internal.h"
#include "sic/ica/sic_ica.h"

int bin_to_hex(const unsigned char *bin, char *hexstr, int len)
{
    // A zero len is taken even with a null bin and gives only the NUL, so an empty input still
    // yields a valid empty text.
    if (len < 0 || !hexstr || (len > 0 && !bin)) {
        ICA_DEBUG("%s: len=%d hexstr=%p bin=%p", "bin_to_hex", len, static_cast<void *>(hexstr),
                  static_cast<const void *>(bin));
        return -1;
    }
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < len; ++i) {
        // High nibble first, so the byte 0x3a becomes "3a".
        hexstr[2 * i] = digits[bin[i] >> 4];
        hexstr[2 * i + 1] = digits[bin[i] & 0x0f];
    }
    hexstr[2 * len] = '\0';
    return 0;
}

// len bytes from a hex text of exactly 2 * len digits.
static int hex_to_bin(const char *hexstr, unsigned char *bin, int len)
{
    size_t n = strlen(hexstr);
    // The text must hold exactly twice len digits, so an odd or padded text is refused before any
    // byte of bin is written.
    if (n != 2 * static_cast<size_t>(len)) {
        ICA_DEBUG("%s: improper len. strlen(hexstr)=%d while len*2=%d", "hex_to_bin", static_cast<int>(n),
                  len * 2);
        return -1;
    }
    for (int i = 0; i < len; ++i) {
        // A negative value from new_get_hexval marks a character that is not a hex digit, which
        // refuses the whole text.
        int hi = new_get_hexval(hexstr[2 * i]);
        int lo = new_get_hexval(hexstr[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            ICA_DEBUG("%s: not a hex digit", "hex_to_bin");
            return -1;
        }
        bin[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return 0;
}

// The buffer's text without its NUL: its length, or -1 when the buffer
// holds no NUL-terminated text.
static int text_length(const hvBinBuf &buf)
{
    // The last byte must be the NUL, so strlen cannot run past the buffer; a NUL earlier in the
    // buffer gives a shorter length.
    if (buf.IsEmpty() || buf.Data()[buf.Len() - 1] != '\0')
        return -1;
    return static_cast<int>(strlen(reinterpret_cast<const char *>(buf.Data())));
}

int ObscureOTP(hvBinBuf &buf)
{
    hvSecret code(ICA_FIXED_MAX);
    int len = text_length(buf);
    if (len < 0 || !ica__fixed(ICA_CODE, code.chars())) {
        ICA_DEBUG("%s: no one-time password text", "ObscureOTP");
        return -1;
    }
    // The copy leaves out the NUL, so 3 text bytes become 6 hex digits and a NUL, 7 bytes in all.
    hvBinBuf bytes(buf.Data(), static_cast<uint32_t>(len));
    bytes.SetSensitive(1);
    ugly_code(code.data(), bytes.Data(), len, UGLY_CODE_OBSCURE_SECRET);
    hvBinBuf hex(static_cast<uint32_t>(2 * len + 1));
    hex.SetSensitive(1);
    if (bin_to_hex(bytes.Data(), reinterpret_cast<char *>(hex.Data()), len) != 0) {
        ICA_DEBUG("%s: error when converting bin to hex", "ObscureOTP");
        return -1;
    }
    // buf is replaced only after every step succeeded, so a failure leaves it as it was.
    buf.Set(hex);
    return 0;
}

int UnObscureOTP(hvBinBuf &buf)
{
    hvSecret code(ICA_FIXED_MAX);
    if (text_length(buf) < 0 || !ica__fixed(ICA_CODE, code.chars())) {
        ICA_DEBUG("%s: no obscured text", "UnObscureOTP");
        return -1;
    }
    // The length counts the NUL: 7 bytes give len 3; 8 bytes also give 3, but then hex_to_bin
    // refuses the 7 digits.
    int len = static_cast<int>((buf.Len() - 1) / 2);
    // One byte more than len, for the NUL written once the bytes are restored.
    hvBinBuf bytes(static_cast<uint32_t>(len + 1));
    bytes.SetSensitive(1);
    if (hex_to_bin(reinterpret_cast<const char *>(buf.Data()), bytes.Data(), len) != 0) {
        ICA_DEBUG("%s: error when converting hex to bin", "UnObscureOTP");
        return -1;
    }
    ugly_code(code.data(), bytes.Data(), len, UGLY_CODE_RESTORE_SECRET);
    bytes.Data()[len] = '\0';
    buf.Set(bytes);
    return 0;
}

const char *gen_obscure_otp(const char *otp)
{
    // One buffer for the whole process, so each call overwrites the result of the one before.
    static char result[16];
    hvSecret text(ICA_FIXED_MAX);
    hvSecret alphabet(ICA_FIXED_MAX);
    if (!otp || !ica__fixed(ICA_OTP_TEXT, text.chars()) || !ica__fixed(ICA_OTP_ALPHABET, alphabet.chars())) {
        ICA_DEBUG("%s: no one-time password or fixed values", "gen_obscure_otp");
        return nullptr;
    }
    hvBinBuf joined;
    joined.SetSensitive(1);
    // The fixed text goes on both sides of the password before the MD5 digest.
    joined.Append(text.data(), static_cast<uint32_t>(strlen(text.chars())));
    joined.Append(reinterpret_cast<const unsigned char *>(otp), static_cast<uint32_t>(strlen(otp)));
    joined.Append(text.data(), static_cast<uint32_t>(strlen(text.chars())));
    hvSecret md5(16);
    if (hv_md_hashbuf(joined.Data(), joined.Len(), md5.data(), unsigned(md5.size()), FW_MD_MD5) != 16) {
        ICA_DEBUG("%s: error digesting", "gen_obscure_otp");
        return nullptr;
    }
    // The low six bits of each of the first 15 digest bytes index the 64-character alphabet: the
    // byte 0x47 gives index 7.
    for (int i = 0; i < 15; ++i)
        result[i] = alphabet.chars()[md5.data()[i] & 0x3f];
    result[15] = '\0';
    return result;
}
