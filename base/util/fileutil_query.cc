// File and path queries.
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "base/util/fileutil.h"

// access follows symbolic links, so a link whose target is gone counts as missing; only the path's
// existence is checked, not any permission.
int hvFileExist(const char *path)
{
    return path && access(path, F_OK) == 0;
}
int hvFileRemove(const char *path)
{
    // unlink fails on a directory, which gives 0 here; directories are removed through hvDirRemove
    // instead.
    return path && unlink(path) == 0;
}

int hvIsFile(const char *path)
{
    struct stat st;
    // stat follows links, so a link to a regular file counts as a file; hvIsRegularFile below uses
    // lstat and does not.
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int hvIsRegularFile(const char *path)
{
    struct stat st;
    return path && lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int hvIsDirEx(const char *path, int nofollow)
{
    struct stat st;
    if (!path)
        return 0;
    // With nofollow, lstat is used, so a link to a directory is not a directory; hvDirRemove
    // relies on this to delete such a link instead of descending into its target.
    int rc = nofollow ? lstat(path, &st) : stat(path, &st);
    return rc == 0 && S_ISDIR(st.st_mode);
}

int hvIsDir(const char *path)
{
    struct stat st;
    if (!path)
        return 0;
    if (stat(path, &st) == 0)
        return S_ISDIR(st.st_mode);
    TD_DEBUG_LINE(0, "hvIsDir: Calling hvIsDirEx");
    return hvIsDirEx(path, 0);
}

int hv_dir_exist(const char *path)
{
    return hvIsDir(path);
}
int hvIsAbsolutePath(const char *path)
{
    // Only a leading '/' makes a path absolute; forms such as "~/x" count as relative.
    return path && path[0] == '/';
}

static bool stat_path(const char *path, int follow, struct stat *st)
{
    // follow 1 reads the link's target (stat), follow 0 the link itself (lstat); a null path fails
    // like a missing one.
    return path && (follow ? stat(path, st) : lstat(path, st)) == 0;
}

long long hvGetFileSize_ex(const char *path, int follow)
{
    struct stat st;
    return stat_path(path, follow, &st) ? (long long)st.st_size : -1;
}

time_t hvGetFileMtime_ex(const char *path, int follow)
{
    struct stat st;
    return stat_path(path, follow, &st) ? st.st_mtime : -1;
}

long long hvGetFileSize(const char *path)
{
    // The plain forms pass follow 0, so for a symbolic link they report the link's own size or
    // time, not its target's.
    return hvGetFileSize_ex(path, 0);
}
time_t hvGetFileMtime(const char *path)
{
    return hvGetFileMtime_ex(path, 0);
}

time_t hvGetFileCtime(const char *path)
{
    struct stat st;
    return stat_path(path, 0, &st) ? st.st_ctime : -1;
}

time_t hvGetFileAtime(const char *path)
{
    struct stat st;
    return stat_path(path, 0, &st) ? st.st_atime : -1;
}

long long hvGetFileUID(const char *path)
{
    struct stat st;
    // Owners, unlike the sizes and times, are read through links (follow 1).
    return stat_path(path, 1, &st) ? (long long)st.st_uid : -1;
}

long long hvGetFileGID(const char *path)
{
    struct stat st;
    return stat_path(path, 1, &st) ? (long long)st.st_gid : -1;
}

int64_t hvGetFileSize64(const char *path)
{
    struct stat st;
    return stat_path(path, 0, &st) ? (int64_t)st.st_size : -1;
}

char *hvGetCurrentDir(char *buf, size_t size)
{
    return getcwd(buf, size);
}

int hvGetShortPathName(const char *long_path, char *short_path, int size)
{
    if (!long_path || !short_path) {
        TD_DEBUG_LINE(0, "hvGetShortPathName: NULL parameter, long_path=%p, short_path=%p",
                      (const void *)long_path, (void *)short_path);
        return -1;
    }
    // Nothing is shortened; the path is copied unchanged. The result is its length even when it
    // does not fit: "abc" with size 3 writes nothing and returns 3, so a result >= size means the
    // buffer was too small.
    int len = (int)strlen(long_path);
    if (len >= size) {
        TD_DEBUG_LINE(0, "hvGetShortPathName: short_path is not long enough");
        return len;
    }
    memcpy(short_path, long_path, len + 1);
    return len;
}

char *hvBaseName(const char *path, char *buf, size_t size)
{
    if (!path || !buf || size == 0)
        return nullptr;
    const char *slash = strrchr(path, '/');
    const char *base = slash ? slash + 1 : path;
    // A path ending in '/' has an empty last component, so "a/b/" gives "".
    if (strlen(base) >= size)
        return nullptr;
    strcpy(buf, base);
    return buf;
}

char *hvDirName(const char *path, char *buf, size_t size)
{
    if (!path || !buf)
        return nullptr;
    size_t len = strlen(path);
    // Trailing slashes go, but never the first two characters ("/" and "//"
    // stay roots).
    while (len > 2 && path[len - 1] == '/')
        len--;
    const char *last = nullptr;
    // Only the first len characters are scanned, so the stripped trailing slashes are ignored:
    // "a/b/" gives "a", "/a" gives "/" and "a" gives ".".
    for (size_t i = 0; i < len; i++)
        if (path[i] == '/')
            last = path + i;
    size_t dir_len;
    const char *dir = path;
    if (!last) {
        dir = ".";
        dir_len = 1;
    } else {
        dir_len = last == path ? 1 : (size_t)(last - path);
    }
    // dir_len is at least 1 on every branch, so a size of 0 always gives null.
    if (dir_len >= size)
        return nullptr;
    memcpy(buf, dir, dir_len);
    buf[dir_len] = '\0';
    return buf;
}
