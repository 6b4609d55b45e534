// A certificate file read once and decoded once, for every user at a start.
#include <string>

#include "base/util/regular_file.h"
#include "trust/holder/fwCertifiedKey.h"
#include "trust/holder/fwSWKeyHolder.h"
#include "trust/p12/fwPKCS12.h"
#include "trust/p12/fwPKCS12File.h"
#include "trust/p12/internal/p12_asn.h"
#include "trust/p12/internal/p12_contents.h"

namespace {

// The one decode of both forms: len bytes into a new holder of file.
int decode_into(const unsigned char *data, size_t len, const char *password, fwPKCS12File &file,
                fwString &text)
{
    fwPKobjPtr<fwKeyHolder> holder(fwKeyHolder_New());
    if (!holder || p12__read_into_holder(data, len, password, holder.get(), text) != 0)
        return -1;
    file.holder = std::move(holder);
    return 0;
}

} // namespace

fwCertifiedKey *fwpkcs12_default_key(const fwPKCS12File &file)
{
    return file.holder ? file.holder->CertKeyByDefault() : nullptr;
}

fwCert *fwpkcs12_own_cert(const fwCertifiedKey *key)
{
    return key && key->Chain().Count() > 0 ? key->Chain().Get(0) : nullptr;
}

int fwpkcs12_decode(const unsigned char *data, int length, const char *password, fwPKCS12File &file,
                    fwString &text)
{
    file.holder.reset();
    // No bytes at all are said to be none, as the C callers' form says it.
    if (!data || length <= 0)
        text = p12__empty_buf_text;
    else if (decode_into(data, static_cast<size_t>(length), password, file, text) == 0)
        return 0;
    P12_DEBUG("fwpkcs12_decode: %s", text.getstr() ? text.getstr() : "");
    return -1;
}

int fwpkcs12_load_file(const char *path, const fwPKCS12PasswordSource &password, fwPKCS12File &file,
                       std::string &why)
{
    static const char who[] = "fwpkcs12_load_file";
    file.holder.reset();
    why.clear();
    if (hvfile_read_regular(path, PKCS12_MAX_FILE_BYTES, 0, file.bytes, &why, &file.st) != 0) {
        P12_DEBUG("%s: %s: %s", who, path, why.c_str());
        return P12FILE_UNREAD;
    }
    hvBinBuf secret;
    if (!password || password(secret) != 0) {
        P12_DEBUG("%s: no password for %s", who, path);
        secret.Zero();
        return P12FILE_NO_PASSWORD;
    }
    // An empty file is read as any other bytes that are no PKCS#12 file
    // are, not as a caller's missing buffer.
    fwString text;
    const int rc = decode_into(file.bytes.data(), file.bytes.size(),
                               reinterpret_cast<const char *>(secret.Data()), file, text);
    secret.Zero();
    if (rc != 0) {
        why = text.getstr() ? text.getstr() : "";
        P12_DEBUG("%s: %s: %s", who, path, why.c_str());
        return P12FILE_UNDECODED;
    }
    return P12FILE_LOADED;
}
