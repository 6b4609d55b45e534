// The fixed values of the ICA helpers: settings with defaults.
#include <cctype>
#include <cstring>

#include "base/debug/debug_gate.h"
#include "base/util/secret_bytes.h"
#include "sic/ica/internal/ica_internal.h"
#include "sic/settings/sic_settings.h"

namespace {

struct Fixed {
    const char *label; // for messages: never the value
    char *(*get)(char *, int);
    const char *fallback;
    size_t length;
};

const Fixed fixed[] = {
    {"scrambler code", GetSicIcaCode, "417263", 6},
    {"name text", GetSicIcaNameText, "Quill Fen", 9},
    {"one-time password text", GetSicIcaOtpText, "k7Rw2mQx9pLs4vTz", 16},
    {"alphabet", GetSicIcaOtpAlphabet, "qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM7418529630-.",
     64},
};

bool well_formed(IcaFixed which, const char *value)
{
    size_t len = strlen(value);
    if (len != fixed[which].length)
        return false;
    int digits = 0, blanks = 0, letters = 0;
    for (const char *p = value; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        digits += isdigit(c) ? 1 : 0;
        blanks += c == ' ' ? 1 : 0;
        letters += isalpha(c) ? 1 : 0;
        if (!isprint(c))
            return false;
    }
    if (which == ICA_CODE)
        return digits == 6;
    if (which == ICA_NAME_TEXT)
        return blanks == 1 && letters == 8;
    if (which == ICA_OTP_ALPHABET) {
        // A repeated character would make some outputs likelier than others.
        for (size_t i = 0; i < len; ++i)
            if (strchr(value + i + 1, value[i]))
                return false;
    }
    return true;
}

} // namespace

bool ica__fixed(IcaFixed which, char *out)
{
    // Read with room to spare, so that an over-long setting is seen as
    // malformed rather than missing.
    hvSecret value(1024);
    bool ok = true;
    if (!fixed[which].get(value.chars(), int(value.size())))
        strcpy(out, fixed[which].fallback);
    else if ((ok = well_formed(which, value.chars())))
        strcpy(out, value.chars());
    else
        ICA_DEBUG("ica__fixed: the setting of the %s is malformed", fixed[which].label);
    return ok;
}
