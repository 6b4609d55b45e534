/*
 * Copies streams and files, moves files and cuts a path down to its short name. hvfile_copyfp does
 * the byte copy in chunks. hvfile_copy opens both files around it and removes a regular target
 * when the copy fails. hvfile_rename tries rename first and falls back to hvfile_copy followed by
 * unlinking the source. The fw_ functions forward to the hvfile_ ones, and fw_shortname fills one
 * static buffer.
 */
#include "base/product/hvfile_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/debug/debug_gate.h"

int is_path(const char *text)
{
    if (text == nullptr)
        return 0;
    return text[0] == '/' || strncmp(text, "./", 2) == 0 || strncmp(text, "../", 3) == 0;
}

int hvfile_close(FILE *fp)
{
    return fp != nullptr ? fclose(fp) : 0;
}

int hvfile_copyfp(FILE *source, FILE *target, int verbose)
{
    if (source == nullptr || target == nullptr)
        return -1;
    // The length only sizes the chunk: the copy runs to the end of the
    // source, which may be longer than it said or not seekable at all.
    long length = fseek(source, 0, SEEK_END) == 0 ? ftell(source) : -1;
    rewind(source);
    // A 100-byte source gets a 100-byte chunk. An empty source (length 0), an unseekable one
    // (length -1) or one of 65536 bytes or more gets 65536.
    size_t chunk = length > 0 && length < 65536 ? static_cast<size_t>(length) : 65536;
    char *buf = static_cast<char *>(malloc(chunk));
    if (buf == nullptr) {
        TD_ERROR_LINE(0, "cannot malloc %d bytes in fw_copyfp", static_cast<int>(chunk));
        return -1;
    }
    int rc = 0;
    for (;;) {
        size_t n = fread(buf, 1, chunk, source);
        // A read of 0 bytes writes nothing, and only a short write counts as a write failure.
        if (n > 0 && fwrite(buf, 1, n, target) != n) {
            if (verbose)
                TD_ERROR_LINE(-1, "Error occured while writing to target file in fw_copyfp\n");
            rc = -1;
            break;
        }
        // A short read ends the loop: with the error flag set it is a failure, otherwise it is the
        // end of the source.
        if (n < chunk && ferror(source)) {
            if (verbose)
                TD_ERROR_LINE(-1, "Error occured while reading from source file in fw_copyfp\n");
            rc = -1;
            break;
        }
        if (n < chunk)
            break;
    }
    free(buf);
    // The flush runs only after a clean copy, so data still buffered for the target is checked
    // before 0 is returned.
    if (rc == 0 && fflush(target) != 0) {
        if (verbose)
            TD_ERROR_LINE(-1, "Error occured while writing to target file in fw_copyfp\n");
        rc = -1;
    }
    return rc;
}

int hvfile_copy(const char *source, const char *target, int verbose)
{
    if (source == nullptr || target == nullptr)
        return -1;
    FILE *in = fopen(source, "rbe");
    if (in == nullptr) {
        if (verbose)
            TD_ERROR_LINE(-1, "hvfile_copy: failed to open %s", source);
        return -1;
    }
    FILE *out = fopen(target, "wbe");
    if (out == nullptr) {
        if (verbose)
            TD_ERROR_LINE(-1, "hvfile_copy: failed to open %s for write", target);
        fclose(in);
        return -1;
    }
    int rc = hvfile_copyfp(in, out, verbose);
    fclose(in);
    struct stat st;
    // The kind of target is taken before the close, while its descriptor is still open.
    bool regular = fstat(fileno(out), &st) == 0 && S_ISREG(st.st_mode);
    // Data still buffered is only on disk once the close succeeded.
    if (fclose(out) != 0)
        rc = -1;
    // Only a file is removed: a target such as a device stays.
    if (rc != 0 && regular)
        unlink(target);
    return rc;
}

int hvfile_rename(const char *from, const char *to, int verbose)
{
    if (from == nullptr || to == nullptr)
        return -1;
    if (rename(from, to) == 0)
        return 0;
    // The fallback runs when rename fails, as it does across file systems. The source is unlinked
    // only after a full copy, so a failed copy leaves it in place. The copy runs quiet, and the
    // one message below covers both steps.
    if (hvfile_copy(from, to, 0) == 0 && unlink(from) == 0)
        return 0;
    if (verbose)
        TD_ERROR_LINE(-1, "hvfile_rename : failed to move %s to %s", from, to);
    return -1;
}

char *hvfile_shortname(const char *path, char *buf, size_t size)
{
    if (path == nullptr || buf == nullptr || size == 0)
        return nullptr;
    size_t len = strlen(path);
    size_t start = 0;
    // Scans backward from the last character down to index 1, so a separator at index 0 is never
    // taken. For "dir/name.tar.gz" the '/' at 3 gives start 4, the last '.' is at 12, and n = 12 -
    // 4 = 8 gives "name.tar".
    for (size_t i = len; i-- > 1;)
        if (path[i] == '/' || path[i] == '\\' || path[i] == ':') {
            start = i + 1;
            break;
        }
    const char *dot = strrchr(path + start, '.');
    size_t n = (dot != nullptr ? static_cast<size_t>(dot - path) : len) - start;
    // Truncates to fit the buffer: with size 4, "name.tar" becomes "nam".
    if (n > size - 1)
        n = size - 1;
    memcpy(buf, path + start, n);
    buf[n] = '\0';
    return buf;
}

void hvprod_free(void *p)
{
    free(p);
}

int fw_copyfp(FILE *source, FILE *target, int verbose)
{
    return hvfile_copyfp(source, target, verbose);
}

int fw_copy(const char *source, const char *target, int verbose)
{
    return hvfile_copy(source, target, verbose);
}

int fw_rename(const char *from, const char *to, int verbose)
{
    return hvfile_rename(from, to, verbose);
}

char *fw_shortname(const char *path)
{
    // At 1024 bytes, a short name keeps at most 1023 characters.
    static char buf[1024];
    return hvfile_shortname(path, buf, sizeof buf);
}
