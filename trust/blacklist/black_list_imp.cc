// The black list's storage: serial numbers kept as revoked entries of a
// local CRL, added one by one or from hexadecimal text.
#include <cstring>
#include <vector>

#include "base/util/strutil.h"
#include "cert/asntext/asn_int.h"
#include "trust/blacklist/fwcert_black_list_imp.h"
#include "trust/validate/internal/validate_log.h"
#include "trust/validate/validate_clock.h"

int fwcert_hex_to_bin(const char *hexstr, unsigned char *bin, int len)
{
    if (len < 0 || !hexstr || !bin) {
        VALIDATE_TOPIC(2, "%s: len: %d hexstr: %p, bin: %p", "fwcert_hex_to_bin", len,
                       static_cast<const void *>(hexstr), static_cast<void *>(bin));
        return -1;
    }
    size_t length = strlen(hexstr);
    if (length != 2 * static_cast<size_t>(len)) {
        VALIDATE_TOPIC(2, "%s: improper len. strlen(hexstr): %zu, while len*2: %zu", "fwcert_hex_to_bin",
                       length, 2 * static_cast<size_t>(len));
        return -1;
    }
    // Every digit is checked before any byte is written, so a refused text
    // leaves bin as it was. Digits are taken one by one rather than with a
    // scanf format, which would take a sign, a blank or a lone digit.
    for (size_t i = 0; i < length; ++i) {
        if (new_get_hexval(static_cast<unsigned char>(hexstr[i])) < 0) {
            VALIDATE_TOPIC(2, "%s: not a hexadecimal digit at %zu", "fwcert_hex_to_bin", i);
            return -1;
        }
    }
    for (int i = 0; i < len; ++i)
        bin[i] = static_cast<unsigned char>(new_get_hexval(static_cast<unsigned char>(hexstr[2 * i])) << 4 |
                                            new_get_hexval(static_cast<unsigned char>(hexstr[2 * i + 1])));
    return 0;
}

fwcert_black_list_imp::fwcert_black_list_imp(int size) : fwCRL_Encoder(size)
{
    VALIDATE_TOPIC(5, "%s: reference count for %p: %d", "fwcert_black_list_imp::fwcert_black_list_imp",
                   static_cast<void *>(this), refcount_);
}

int fwcert_black_list_imp::IsExist(const fwCert *cert) const
{
    return cert && IsEntryExist(cert) ? 1 : 0;
}

int fwcert_black_list_imp::Add(const fwAsnInt &serial)
{
    return AddRevokedCertificate(serial, fwValidate_Now());
}

int fwcert_black_list_imp::AddFromString(const fwString &text)
{
    const char *hex = text.getstr() ? text.getstr() : "";
    int count = text.length() / 2;
    // A leading zero byte keeps a set top bit from reading as a sign: the
    // text is an unsigned number, as serial numbers are.
    std::vector<unsigned char> bytes(static_cast<size_t>(count) + 1, 0);
    int rc = fwcert_hex_to_bin(hex, bytes.data() + 1, count);
    if (rc != 0) {
        VALIDATE_TOPIC(1, "%s: fwcert_hex_to_bin failed. rc: %d", "fwcert_black_list_imp::AddFromString", rc);
        return -1;
    }
    fwAsnInt *serial = count > 0 ? AsnIntFromBuf(bytes.data(), static_cast<unsigned>(bytes.size())) : nullptr;
    if (!serial) {
        VALIDATE_TOPIC(1, "%s: AsnIntFromBuf failed.", "fwcert_black_list_imp::AddFromString");
        return -1;
    }
    rc = Add(*serial);
    FreeAsnInt(serial);
    if (rc < 0) {
        VALIDATE_TOPIC(1, "%s: failed to add: %s", "fwcert_black_list_imp::AddFromString", hex);
        return -1;
    }
    VALIDATE_TOPIC(5, "%s: succeeded to add: %s", "fwcert_black_list_imp::AddFromString", hex);
    return 0;
}

int fwcert_black_list_imp::Diff(const fwcert_black_list_imp *, const fwcert_black_list_imp *)
{
    return 0;
}
