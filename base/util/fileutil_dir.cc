// Directory operations and listings.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "base/util/fileutil.h"

constexpr size_t DIR_PATH_SIZE = 512;

// The name buffer comes first, so the address FsDirRead returns is also the
// record's.
struct FsDir {
    char name[512];
    DIR *dir;
};

FsDir *FsDirOpen(const char *path)
{
    if (!path)
        return nullptr;
    DIR *d = opendir(path);
    if (!d)
        return nullptr;
    FsDir *fd = static_cast<FsDir *>(calloc(1, sizeof(FsDir)));
    if (!fd) {
        closedir(d);
        return nullptr;
    }
    fd->dir = d;
    return fd;
}

const char *FsDirRead(FsDir *fd)
{
    if (!fd)
        return nullptr;
    errno = 0;
    struct dirent *e = readdir(fd->dir);
    if (!e) {
        if (errno != 0 && herror__gate())
            herror_func(0, -1, "readdir_r returned error");
        return nullptr;
    }
    snprintf(fd->name, sizeof fd->name, "%s", e->d_name);
    return fd->name;
}

void FsDirClose(FsDir *fd)
{
    if (!fd)
        return;
    closedir(fd->dir);
    free(fd);
}

FsDir *hvDirOpen(const char *path)
{
    return FsDirOpen(path);
}
const char *hvDirRead(FsDir *fd)
{
    return FsDirRead(fd);
}
void hvDirClose(FsDir *fd)
{
    FsDirClose(fd);
}

int hvChangeDir(const char *dir)
{
    return dir && chdir(dir) == 0;
}
int hvDirRename(const char *from, const char *to)
{
    return from && to && rename(from, to) == 0;
}
int hv_dir_rename(const char *from, const char *to)
{
    return hvDirRename(from, to);
}

// Copies `path` into `buf`; false, with a debug line under `fn`, when it
// does not fit whole: a shortened copy would name another directory.
static bool copy_path(const char *fn, const char *path, char (&buf)[DIR_PATH_SIZE])
{
    int n = snprintf(buf, sizeof buf, "%s", path);
    if (n >= 0 && (size_t)n < sizeof buf)
        return true;
    TD_DEBUG_LINE(0, "%s: path too long: %.64s...", fn, path);
    return false;
}

int hvDirCreate(const char *path)
{
    if (!path)
        return 0;
    if (hvIsDir(path))
        return 1;
    char copy[DIR_PATH_SIZE];
    if (!copy_path("hvDirCreate", path, copy))
        return 0;
    char *slash = strrchr(copy, '/');
    if (slash && slash != copy) {
        *slash = '\0';
        if (!hvDirCreate(copy))
            return 0;
    }
    return mkdir(path, 0700) == 0;
}

int hv_dir_create(const char *path)
{
    return hvDirCreate(path);
}

static bool is_dot(const char *name)
{
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

// Calls `visit` with the path below `prefix` of each entry of the directory
// `dir` but "." and "..", while it succeeds. False when the directory does
// not open, a path does not fit or a visit fails.
template <class Visit> static bool for_each_entry(const char *dir, const char *prefix, Visit visit)
{
    FsDir *d = FsDirOpen(dir);
    if (!d)
        return false;
    bool ok = true;
    const char *name;
    while (ok && (name = FsDirRead(d)) != nullptr) {
        if (is_dot(name))
            continue;
        char child[DIR_PATH_SIZE];
        int n = snprintf(child, sizeof child, "%s%c%s", prefix, '/', name);
        if (n < 0 || (size_t)n >= sizeof child) {
            TD_DEBUG_LINE(0, "%s: path too long: %.64s...", dir, name);
            ok = false;
        } else {
            ok = visit(child);
        }
    }
    FsDirClose(d);
    return ok;
}

// True when `target` is the directory `source` or lies below it, links
// resolved; also when either cannot be resolved, so that nothing is copied
// on a guess.
static bool is_within(const char *target, const char *source)
{
    char *t = realpath(target, nullptr);
    char *s = realpath(source, nullptr);
    bool within = true;
    if (t && s) {
        size_t len = strlen(s);
        // The root ends in "/" already; any other directory needs one after it.
        within = strncmp(t, s, len) == 0 && (t[len] == '\0' || t[len] == '/' || s[len - 1] == '/');
    }
    free(t);
    free(s);
    return within;
}

int hvDirCopy(const char *source, const char *target, int overwrite)
{
    if (!source || !target)
        return 0;
    if (!hvIsDir(target) && !hvDirCreate(target))
        return 0;
    if (!hvIsDir(source))
        return hvFileCopy(source, target, overwrite);
    char base[DIR_PATH_SIZE];
    if (!copy_path("hvDirCopy", source, base))
        return 0;
    size_t len = strlen(base);
    while (len > 1 && base[len - 1] == '/')
        base[--len] = '\0';
    const char *slash = strrchr(base, '/');
    const char *last = slash ? slash + 1 : base;
    char sub[DIR_PATH_SIZE];
    int n = snprintf(sub, sizeof sub, "%s%c%s", target, '/', last);
    if (n < 0 || (size_t)n >= sizeof sub) {
        TD_DEBUG_LINE(0, "hvDirCopy: path too long: %.64s...", target);
        return 0;
    }
    // A copy inside the source would be listed and copied again without
    // end, and a copy onto the source itself would copy each file onto
    // itself.
    if (is_within(target, source) || (hvIsDir(sub) && is_within(sub, source))) {
        TD_DEBUG_LINE(0, "hvDirCopy: %s is inside %s", sub, source);
        return 0;
    }
    if (!hvDirCreate(sub))
        return 0;
    return for_each_entry(source, base,
                          [&](const char *child) { return hvDirCopy(child, sub, overwrite) != 0; });
}

int hvDirRemove(const char *dir, int recursive)
{
    if (!hvIsDir(dir))
        return 0;
    if (recursive && !for_each_entry(dir, dir, [](const char *child) {
            return hvIsDirEx(child, 1) ? hvDirRemove(child, 1) != 0 : remove(child) == 0;
        }))
        return 0;
    return rmdir(dir) == 0;
}

int hv_remove_dir(const char *dir, int recursive)
{
    return hvDirRemove(dir, recursive);
}
