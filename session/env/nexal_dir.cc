// The library directory and the full names of the library's files in it.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"

// Sets env->dir only once, and a later call keeps it and returns 0. With NEXALDIR unset, or naming
// a path access() cannot find, the directory is "."; the chosen text is duplicated so that the
// environment owns it.
int nexal_initdir(_NexalEnv *env)
{
    if (!env) {
        TD_DEBUG_LINE(0, "nexal_initdir: ENV is NULL");
        return -1;
    }
    if (env->dir) {
        TD_DEBUG_LINE(0, "nexal_initdir: nexal dir already initialized to: %s", env->dir);
        return 0;
    }
    const char *dir = getenv("NEXALDIR");
    if (!dir || access(dir, F_OK) != 0)
        dir = ".";
    env->dir = strdup(dir);
    // Only strdup can fail here; env->dir stays null, so a later call tries again.
    if (!env->dir) {
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return -1;
    }
    return 0;
}

char *nexal_filename(_NexalEnv *env, const char *name, char *buf, int len)
{
    if (!env || !name || !buf || len <= 0) {
        TD_DEBUG_LINE(0, "nexal_filename: Bad parameter(s)");
        return nullptr;
    }
    if (!env->dir) {
        int rc = nexal_initdir(env);
        if (rc != 0) {
            TD_DEBUG_LINE(0, "nexal_filename: nexal_initdir failed (%d)", rc);
            return nullptr;
        }
    }
    size_t name_len = strlen(name);
    bool absolute = name[0] == '/';
    size_t dir_len = absolute ? 0 : strlen(env->dir);
    // The room asked for counts two bytes beyond the text in both forms.
    size_t need = dir_len + name_len + 2;
    if (need > static_cast<size_t>(len)) {
        TD_DEBUG_LINE(0, "nexal_filename: Buffer length is too short. Should be %zu", need);
        return nullptr;
    }
    if (absolute) {
        memcpy(buf, name, name_len + 1);
        return buf;
    }
    // Example: the directory "/opt/nx" (7 bytes) and the name "a.conf" (6) need 15 bytes, and
    // "/opt/nx/a.conf" takes 14 of them with its NUL.
    memcpy(buf, env->dir, dir_len);
    size_t at = dir_len;
    // A separator is added only when the directory lacks a trailing '/', so "/opt/nx/" and
    // "/opt/nx" both give "/opt/nx/a.conf".
    if (dir_len == 0 || env->dir[dir_len - 1] != '/')
        buf[at++] = '/';
    memcpy(buf + at, name, name_len + 1);
    return buf;
}
