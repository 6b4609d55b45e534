/*
 * Resolves and caches two directories from the environment: the library directory from HVDIR,
 * which must be a readable, searchable directory, and a writable temporary directory, tried first
 * as "$HVDIR/tmp" and then as HVTMPDIR. Each result lives in its own static buffer. Its pointer is
 * set only on success, so a failed look-up is tried again on the next call. set_hv_temp_dir
 * overrides the temporary directory without any check.
 */
#include "runtime/os/os_hvdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/os/internal/rt_debug.h"

static char hv_dir_buf[1024];
static const char *hv_dir;
static char temp_dir_buf[1024];
static const char *temp_dir;

static bool is_dir_with_access(const char *path, int how)
{
    struct stat st;
    // An empty path is refused before stat. access checks the rights of the real user, not the
    // effective one.
    return path[0] != '\0' && stat(path, &st) == 0 && S_ISDIR(st.st_mode) && access(path, how) == 0;
}

const char *_hv_get_hvdir()
{
    if (hv_dir != nullptr)
        return hv_dir;
    const char *env = getenv("HVDIR");
    if (env != nullptr) {
        // The test runs on the copy, so a value longer than 1023 characters is checked in its
        // truncated form.
        snprintf(hv_dir_buf, sizeof(hv_dir_buf), "%s", env);
        if (is_dir_with_access(hv_dir_buf, R_OK | X_OK)) {
            hv_dir = hv_dir_buf;
            return hv_dir;
        }
    }
    RT_DEBUG(0, "_hv_get_hvdir: Failed to initilaze hv_dir.");
    return nullptr;
}

const char *_get_hv_temp_dir()
{
    if (temp_dir != nullptr)
        return temp_dir;
    const char *env = getenv("HVDIR");
    if (env != nullptr) {
        snprintf(temp_dir_buf, sizeof(temp_dir_buf), "%s/tmp", env);
        if (is_dir_with_access(temp_dir_buf, R_OK | W_OK | X_OK)) {
            temp_dir = temp_dir_buf;
            return temp_dir;
        }
    }
    env = getenv("HVTMPDIR");
    if (env != nullptr && is_dir_with_access(env, R_OK | W_OK | X_OK)) {
        // Unlike the HVDIR case, the variable is checked as it stands and copied only after it
        // passes.
        snprintf(temp_dir_buf, sizeof(temp_dir_buf), "%s", env);
        temp_dir = temp_dir_buf;
        return temp_dir;
    }
    RT_DEBUG(0, "_get_hv_temp_dir: Failed to initilaze temp_dir.");
    return nullptr;
}

size_t set_hv_temp_dir(const char *path)
{
    if (path == nullptr)
        return 0;
    snprintf(temp_dir_buf, sizeof(temp_dir_buf), "%s", path);
    temp_dir = temp_dir_buf;
    // The length of the argument, not of the stored copy, which is cut at 1023 characters.
    return strlen(path);
}
