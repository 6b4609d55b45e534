// File and directory queries and operations. Unless said otherwise the
// results are 1 for yes or success and 0 for no or failure; a null path gives
// the "no" answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

int hvFileExist(const char *path);
int hvFileRemove(const char *path);
int hvIsFile(const char *path);
int hvIsRegularFile(const char *path);
int hvIsDirEx(const char *path, int nofollow);
int hvIsDir(const char *path);
int hv_dir_exist(const char *path);
int hvIsAbsolutePath(const char *path);

// Sizes and times: -1 on failure. The _ex forms follow links when asked.
long long hvGetFileSize_ex(const char *path, int follow);
time_t hvGetFileMtime_ex(const char *path, int follow);
long long hvGetFileSize(const char *path);
time_t hvGetFileMtime(const char *path);
time_t hvGetFileCtime(const char *path);
time_t hvGetFileAtime(const char *path);
long long hvGetFileUID(const char *path);
long long hvGetFileGID(const char *path);
int64_t hvGetFileSize64(const char *path);

char *hvGetCurrentDir(char *buf, size_t size);
int hvGetShortPathName(const char *long_path, char *short_path, int size);
// The last component; null when it does not fit with its final 0.
char *hvBaseName(const char *path, char *buf, size_t size);
// The directory part ("." without any "/"); null when it does not fit.
char *hvDirName(const char *path, char *buf, size_t size);
// Creates a new empty file (mode 0600) with a unique name in the directory,
// or in the system's temporary directory when that is not a directory, and
// returns its name in buf; null when it does not fit or cannot be made.
char *hvGetTempName(char *buf, size_t size, const char *dir);

// Copies a file; a target that is a directory receives the source's last
// component. Without overwrite an existing target is left alone (result 1).
int hvFileCopy(const char *source, const char *target, int overwrite);
// Moves a file: rename(2), or across file systems a copy into a temporary
// file beside the target that is synced and renamed over it, then the source
// is removed.
int hvFileRename(const char *source, const char *target);
int hvFileMove(const char *source, const char *target);
int hvChangeDir(const char *dir);
int hvDirRename(const char *from, const char *to);
int hv_dir_rename(const char *from, const char *to);
// Creates a directory and its missing parents with permissions 0700. A
// path of more than 511 characters fails.
int hvDirCreate(const char *path);
int hv_dir_create(const char *path);
// Copies a file into the target directory, or a directory as a new one of
// the same last name inside it, made when missing. Fails on paths of more
// than 511 characters and on a target inside the source.
int hvDirCopy(const char *source, const char *target, int overwrite);
int hvDirRemove(const char *dir, int recursive);
int hv_remove_dir(const char *dir, int recursive);

// Directory listings: FsDirRead returns the next entry's name (null at the
// end), valid until the next read.
struct FsDir;
FsDir *FsDirOpen(const char *path);
const char *FsDirRead(FsDir *dir);
void FsDirClose(FsDir *dir);
FsDir *hvDirOpen(const char *path);
const char *hvDirRead(FsDir *dir);
void hvDirClose(FsDir *dir);
