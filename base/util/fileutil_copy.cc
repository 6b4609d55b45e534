// Copying, moving and temporary files.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "base/util/fileutil.h"

constexpr size_t TARGET_NAME_SIZE = 512;

char *hvGetTempName(char *buf, size_t size, const char *dir)
{
    if (!buf || size == 0)
        return nullptr;
    char name[1024];
    int n;
    if (dir && hvIsDir(dir))
        n = snprintf(name, sizeof name, "%s%c%s", dir, '/', "hvtmpXXXXXX");
    else
        n = snprintf(name, sizeof name, "%s/%s", P_tmpdir, "hvtmpXXXXXX");
    if (n < 0 || (size_t)n >= sizeof name || (size_t)n >= size)
        return nullptr;
    // mkstemp creates the file 0600 with O_EXCL, so the name cannot be taken
    // over by a link planted between choosing it and opening it.
    int fd = mkstemp(name);
    if (fd < 0)
        return nullptr;
    close(fd);
    memcpy(buf, name, n + 1);
    return buf;
}

// The target name: a directory target receives the source's last component.
static bool resolve_target(const char *source, const char *target, char *out)
{
    int n;
    if (hvIsDir(target)) {
        const char *slash = strrchr(source, '/');
        if (slash)
            n = snprintf(out, TARGET_NAME_SIZE, "%s%s", target, slash);
        else
            n = snprintf(out, TARGET_NAME_SIZE, "%s%c%s", target, '/', source);
    } else {
        n = snprintf(out, TARGET_NAME_SIZE, "%s", target);
    }
    return n > 0 && (size_t)n < TARGET_NAME_SIZE;
}

// Copies every byte of in to out; false when a read or write failed.
static bool copy_stream(FILE *in, FILE *out)
{
    char block[4096];
    bool ok = true;
    size_t n;
    while ((n = fread(block, 1, sizeof block, in)) > 0) {
        if (fwrite(block, 1, n, out) != n) {
            TD_DEBUG_LINE(0, "hvFileCopy: failed to write block");
            ok = false;
        }
    }
    if (ferror(in) || ferror(out)) {
        TD_DEBUG_LINE(0, "hvFileCopy: error during file copy. Source indicator: [%d], target indicator: [%d]",
                      ferror(in), ferror(out));
        ok = false;
    }
    return ok;
}

int hvFileCopy(const char *source, const char *target, int overwrite)
{
    if (!source || !target) {
        TD_DEBUG_LINE(0, "hvFileCopy: missing source or target");
        return 0;
    }
    char name[TARGET_NAME_SIZE];
    if (!resolve_target(source, target, name))
        return 0;
    if (!overwrite && hvFileExist(name))
        return 1;
    // Truncating a target that is the source itself would destroy it.
    struct stat src_st, dst_st;
    if (stat(source, &src_st) == 0 && stat(name, &dst_st) == 0 && src_st.st_dev == dst_st.st_dev &&
        src_st.st_ino == dst_st.st_ino)
        return 1;
    FILE *in = fopen(source, "rb");
    if (!in) {
        TD_DEBUG_LINE(0, "hvFileCopy: failed to fopen source file");
        return 0;
    }
    // The copy starts private (0600) and gets the source's permission bits
    // only when it is complete.
    int fd = open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FILE *out = fd >= 0 ? fdopen(fd, "wb+") : nullptr;
    if (!out) {
        if (fd >= 0)
            close(fd);
        fclose(in);
        TD_DEBUG_LINE(0, "hvFileCopy: failed to fopen target file");
        return 0;
    }
    bool ok = copy_stream(in, out);
    fclose(in);
    if (fclose(out) != 0)
        ok = false;
    if (stat(source, &src_st) == 0)
        chmod(name, src_st.st_mode & 0777);
    else
        TD_DEBUG_LINE(0, "hvFileCopy: stat failed");
    return ok ? 1 : 0;
}

// Copies source into a new temporary file beside target, syncs it and
// renames it over target, so that target is either the old file or the whole
// new one even after a crash.
static bool copy_replace(const char *source, const char *target)
{
    char tmp[TARGET_NAME_SIZE];
    int n = snprintf(tmp, sizeof tmp, "%s.XXXXXX", target);
    if (n < 0 || (size_t)n >= sizeof tmp)
        return false;
    int fd = mkstemp(tmp);
    if (fd < 0)
        return false;
    FILE *out = fdopen(fd, "wb");
    FILE *in = out ? fopen(source, "rb") : nullptr;
    bool ok = in && copy_stream(in, out) && fflush(out) == 0 && fsync(fd) == 0;
    struct stat st;
    if (ok && stat(source, &st) == 0)
        fchmod(fd, st.st_mode & 0777);
    if (in)
        fclose(in);
    if (out) {
        if (fclose(out) != 0)
            ok = false;
    } else {
        close(fd);
    }
    if (ok && rename(tmp, target) == 0)
        return true;
    unlink(tmp);
    return false;
}

int hvFileRename(const char *source, const char *target)
{
    if (!source || !target)
        return 0;
    char name[TARGET_NAME_SIZE];
    if (!resolve_target(source, target, name))
        return 0;
    if (rename(source, name) == 0)
        return 1;
    if (errno != EXDEV || !hvIsFile(source))
        return 0;
    return copy_replace(source, name) && unlink(source) == 0;
}

int hvFileMove(const char *source, const char *target)
{
    return hvFileRename(source, target);
}
