// The password form of every key derivation, and the policy for new
// passwords.
#include <climits>
#include <cstring>

#include "trust/p12/fwPKCS12.h"
#include "trust/p12/internal/p12_asn.h"

// Builds the password form: each byte b becomes the pair 0, b, and a final 0, 0 pair ends it, so a
// 3-byte password gives 8 bytes; a null password gives -1.
int fwPKCS12_pass2bmp(const char *password, hvBinBuf &out)
{
    if (!password)
        return -1;
    size_t len = strlen(password);
    // Both limits keep 2 * len + 2 within the uint32_t size that Set takes and the int length that
    // the derivation is given.
    if (len > (UINT32_MAX - 2) / 2 || len > INT_MAX / 2 - 1)
        return -1;
    out.SetSensitive(1);
    out.Set(static_cast<uint32_t>(2 * len + 2));
    unsigned char *form = out.Data();
    for (size_t i = 0; i < len; ++i) {
        form[2 * i] = 0;
        form[2 * i + 1] = static_cast<unsigned char>(password[i]);
    }
    form[2 * len] = 0;
    form[2 * len + 1] = 0;
    return 0;
}

int Check_PKCS12_password(const char *password, fwString &text)
{
    static const char who[] = "Check_PKCS12_password";
    // Set first so that every -1 below, except for a missing password, reports the policy.
    text = "Password given is invalid.\nPassword must contain at least 4 different characters";
    if (!password || !*password) {
        text = "No password supplied";
        return -1;
    }
    if (strlen(password) < 4) {
        P12_DEBUG("%s: given password is less than 4 characters long", who);
        return -1;
    }
    // Counts distinct bytes and returns as soon as a fourth one appears: "aabbcd" passes at its d,
    // while "aaaa" fails.
    bool seen[256] = {};
    int different = 0;
    for (const char *p = password; *p; ++p) {
        unsigned char byte = static_cast<unsigned char>(*p);
        if (!seen[byte]) {
            seen[byte] = true;
            if (++different == 4) {
                text = "Valid password supplied";
                return 0;
            }
        }
    }
    P12_DEBUG("%s: given password is invalid. Password must contain at least 4 different characters", who);
    return -1;
}
