// Reading an ASN.1 object from a file.
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/util/strutil.h"
#include "cert/der/asn_file.h"
#include "crypto/util/fwbuf.h"

namespace {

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
bool read_hex(FILE *f, long size, const char *path, hvBinBuf &out, char *err)
{
    long hex_len = size - 5;
    if (hex_len % 2 != 0) {
        reason(err, path, "illegal length (%ld) for hex data in file %s", hex_len, path);
        return false;
    }
    std::vector<char> text(static_cast<size_t>(hex_len) + 1, '\0');
    if (fseek(f, 5, SEEK_SET) != 0 ||
        fread(text.data(), 1, static_cast<size_t>(hex_len), f) != (size_t)hex_len) {
        reason(err, path, "Error reading hex data from file %s", path);
        return false;
    }
    int count = static_cast<int>(hex_len / 2);
    std::vector<unsigned char> bytes(static_cast<size_t>(count) + 1);
    if (count > 0) {
        string_to_bytes(text.data(), bytes.data(), count);
        fwbuf_reverse(bytes.data(), count);
    }
    out.Set(bytes.data(), static_cast<uint32_t>(count));
    return true;
}

bool read_binary(FILE *f, long size, const char *path, hvBinBuf &out, char *err)
{
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    if (fseek(f, 0, SEEK_SET) != 0 || fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        reason(err, path, "Error reading binary data from file %s", path);
        return false;
    }
    out.Set(bytes.data(), static_cast<uint32_t>(size));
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
    FILE *f = fopen(path, "rb");
    if (!f) {
        reason(err, path, "Error opening file %s", path);
        return -1;
    }
    char head[5];
    long size = -1;
    bool ok = fread(head, 1, sizeof head, f) == sizeof head;
    if (!ok)
        reason(err, path, "Error reading data from file %s, maybe file too small?", path);
    else if (fseek(f, 0, SEEK_END) != 0 || (size = ftell(f)) < 5) {
        reason(err, path, "Error reading data from file %s, maybe file too small?", path);
        ok = false;
    }
    if (ok)
        ok = strncasecmp(head, "{ASN}", 5) == 0 ? read_hex(f, size, path, out, err)
                                                : read_binary(f, size, path, out, err);
    fclose(f);
    return ok ? 0 : -1;
}
