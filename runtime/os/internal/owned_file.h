// Files the library creates for itself in shared directories (lock files,
// shared-memory backing files, pid files, thread-mask files). They are never
// followed through a symbolic link, never inherited by child programs, and
// only accepted when they are regular files of this user; rewrites replace
// the file atomically so a reader never sees half a file.
#pragma once

#include <sys/types.h>

#include <string>

// Opens or creates path (flags O_RDONLY or O_RDWR, plus O_CREAT/O_TRUNC as
// wanted) with O_NOFOLLOW|O_CLOEXEC. The file must be a regular file owned by
// the effective user or by also_uid (pass (uid_t)-1 for none). Returns the
// descriptor, or -1 with errno set (ELOOP for a link, EPERM for a foreign or
// special file).
int hv__open_owned_file(const char *path, int flags, mode_t mode, uid_t also_uid = (uid_t)-1);

// Replaces path with the given bytes: writes them to a fresh temporary file
// beside it (mkstemp), syncs it, gives it mode and renames it over path.
// Returns 0, or -1 with errno set and path unchanged.
int hv__replace_file(const char *path, const std::string &bytes, mode_t mode);
