// Whole files into byte buffers and back.
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "base/util/fwString.h"
#include "base/util/hvBinBuf.h"
#include "base/util/regular_file.h"
#include "base/util/secure_mem.h"

// A buffer file holds a key, a certificate or a list of them; a larger file
// is not one.
constexpr size_t FILE2BUF_MAX = 64 * 1024 * 1024;

static bool no_name(const fwString &name, const char *who)
{
    if (name.length() > 0)
        return false;
    TD_DEBUG_LINE(0, "%s: No file name", who);
    return true;
}

int Buf2File(const fwString &name, const hvBinBuf &buf)
{
    if (no_name(name, "Buf2File"))
        return -1;
    // Buffers often hold key material: a new file is readable by its owner
    // only.
    int fd = open(name.getstr(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FILE *f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f) {
        if (fd >= 0)
            close(fd);
        TD_DEBUG_LINE(0, "%s: %s %s", "Buf2File", "Couldn't open file - ", name.getstr());
        return -1;
    }
    size_t written = buf.Len() ? fwrite(buf.Data(), 1, buf.Len(), f) : 0;
    if (fclose(f) != 0 || written < buf.Len()) {
        TD_DEBUG_LINE(0, "%s: Failed to write into file- %s ", "Buf2File", name.getstr());
        return -1;
    }
    return 0;
}

int File2Buf(const fwString &name, hvBinBuf &buf)
{
    if (no_name(name, "File2Buf"))
        return -1;
    std::vector<unsigned char> bytes;
    std::string why;
    if (hvfile_read_regular(name.getstr(), FILE2BUF_MAX, 0, bytes, &why) != 0) {
        TD_DEBUG_LINE(0, "%s: %s %s: %s", "File2Buf", "Couldn't open file - ", name.getstr(), why.c_str());
        return -1;
    }
    if (bytes.empty()) {
        TD_DEBUG_LINE(0, "%s: Failed to get file length or file is empty- %s ", "File2Buf", name.getstr());
        return -1;
    }
    buf.Set(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // The buffer may be sensitive (it locks and wipes its own storage); the
    // copy read on the way is wiped here.
    hv_wipe(bytes.data(), bytes.size());
    return 0;
}
