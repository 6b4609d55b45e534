// Reads arbitrary file contents as an ASN.1 object: a "{ASN}" file gives
// half as many bytes as hex digits, any other file its bytes as they are.
#include <strings.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cert/der/asn_file.h"
#include "support/process_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    std::string name = process_scratch_dir() + "/in_XXXXXX";
    char *path = name.data();
    int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    bool written = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    hvBinBuf out;
    std::string err(strlen(path) + 61, '\0');
    int rc = written ? fwCert_AsnBufFromFile(path, out, err.data()) : -1;
    unlink(path);
    if (!written)
        return 0;
    bool hex = size >= 5 && strncasecmp(reinterpret_cast<const char *>(data), "{ASN}", 5) == 0;
    if (size < 5 && rc == 0)
        abort();
    if (rc == 0 && hex && out.Len() != (size - 5) / 2)
        abort();
    if (rc == 0 && !hex && (out.Len() != size || memcmp(out.Data(), data, size) != 0))
        abort();
    if (rc != 0 && !(hex && (size - 5) % 2 != 0) && size >= 5)
        abort();
    return 0;
}
