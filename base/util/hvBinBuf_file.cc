// Whole files into byte buffers and back.
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "base/util/fwString.h"
#include "base/util/hvBinBuf.h"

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
    FILE *f = fopen(name.getstr(), "rb");
    if (!f) {
        TD_DEBUG_LINE(0, "%s: %s %s", "File2Buf", "Couldn't open file - ", name.getstr());
        return -1;
    }
    long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
    // The length of a buffer is 32 bits; a larger file cannot be held.
    if (size <= 0 || (unsigned long)size > UINT32_MAX) {
        fclose(f);
        TD_DEBUG_LINE(0, "%s: Failed to get file length or file is empty- %s ", "File2Buf", name.getstr());
        return -1;
    }
    rewind(f);
    buf.Set((uint32_t)size);
    size_t got = fread(buf.Data(), 1, (size_t)size, f);
    fclose(f);
    if (got != (size_t)size) {
        TD_DEBUG_LINE(0, "%s: Failed to read file content- %s ", "File2Buf", name.getstr());
        return -1;
    }
    return 0;
}
