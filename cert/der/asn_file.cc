// Reading an ASN.1 object from a file.
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/util/regular_file.h"
#include "base/util/strutil.h"
#include "cert/der/asn_file.h"
#include "crypto/util/fwbuf.h"

namespace {

// The largest object such a file holds is a revocation list of a few
// megabytes (twice that as hex text); a larger file is not one.
constexpr size_t ASN_FILE_MAX = 64 * 1024 * 1024;

// Writes the reason into the caller's room of the path plus 60 characters.
void reason(char *err, const char *path, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

void reason(char *err, const char *path, const char *fmt, ...)
{
    if (!err)
        return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(err, strlen(path) + 60, fmt, ap);
    va_end(ap);
}

// The bytes of the hex text after "{ASN}": pairs in byte order. The text
// converter writes them last byte first; reversing restores the order.
bool read_hex(const std::vector<unsigned char> &file, const char *path, hvBinBuf &out, char *err)
{
    long hex_len = static_cast<long>(file.size()) - 5;
    if (hex_len % 2 != 0) {
        reason(err, path, "illegal length (%ld) for hex data in file %s", hex_len, path);
        return false;
    }
    std::string text(file.begin() + 5, file.end());
    int count = static_cast<int>(hex_len / 2);
    std::vector<unsigned char> bytes(static_cast<size_t>(count) + 1);
    if (count > 0) {
        string_to_bytes(text.data(), bytes.data(), count);
        fwbuf_reverse(bytes.data(), count);
    }
    out.Set(bytes.data(), static_cast<uint32_t>(count));
    return true;
}

} // namespace

int fwCert_AsnBufFromFile(const char *path, hvBinBuf &out, char *err)
{
    if (!path) {
        if (err)
            strcpy(err, "Error opening file (null)");
        return -1;
    }
    std::vector<unsigned char> file;
    std::string why;
    if (hvfile_read_regular(path, ASN_FILE_MAX, 0, file, &why) != 0) {
        reason(err, path, "Error opening file %s: %s", path, why.c_str());
        return -1;
    }
    if (file.size() < 5) {
        reason(err, path, "Error reading data from file %s, maybe file too small?", path);
        return -1;
    }
    if (strncasecmp(reinterpret_cast<const char *>(file.data()), "{ASN}", 5) == 0)
        return read_hex(file, path, out, err) ? 0 : -1;
    out.Set(file.data(), static_cast<uint32_t>(file.size()));
    return 0;
}
