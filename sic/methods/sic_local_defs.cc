// Definitions of the local method: the shared directory, checked and purged
// of stale exchange files, and the two labels.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/debug/debug_gate.h"
#include "sic/methods/internal/sic_local_internal.h"
#include "sic/settings/sic_settings.h"

#define LOCAL_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)
#define LOCAL_TOPIC(...) TD_TOPIC_LINE("SIC", 1, 0, __VA_ARGS__)

namespace {

// Defaults of the label words and of the "hv_local" key text, used where
// the machine has no setting.
constexpr char default_server_word[] = "sealer";
constexpr char default_client_word[] = "opener";
constexpr char default_hv_key[] = "hv keyhol";

time_t system_clock()
{
    return time(nullptr);
}

SicLocalClock local_clock = system_clock;

// The setting, or the default when the machine has none.
std::string setting_or(char *(*get)(char *, int), const char *fallback)
{
    char buf[256];
    return get(buf, sizeof buf) ? std::string(buf) : std::string(fallback);
}

} // namespace

void sic__local_set_clock(SicLocalClock clock)
{
    local_clock = clock ? clock : system_clock;
}

time_t sic__local_now()
{
    return local_clock();
}

const char *sicLocalHvKey()
{
    static std::string key;
    key = setting_or(GetSicHvLocalKey, default_hv_key);
    return key.c_str();
}

// A path as the method takes it: absolute, or explicitly relative.
static bool is_path(const char *dir)
{
    return dir[0] == '/' || strncmp(dir, "./", 2) == 0 || strncmp(dir, "../", 3) == 0;
}

// Another user's directory, or one that anybody may write into without the
// sticky bit, lets others plant or swap exchange files. Null when the
// directory is safe, else the rule it breaks.
static const char *unsafe_dir_reason(const struct stat &st)
{
    if (st.st_uid != geteuid() && st.st_uid != 0)
        return "owned by another user (neither this user nor root)";
    if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))
        return "writable by others without the sticky bit";
    return nullptr;
}

// The directory opened after every rule of the method holds; -1 with the
// rule it breaks (and a debug line) otherwise.
static int open_checked_dir(const char *dir, std::string *why)
{
    const char *reason = nullptr;
    int dirfd = -1;
    struct stat st;
    if (!dir) {
        LOCAL_DEBUG("sicLocalInitK: no dir");
        reason = "no directory given";
    } else if (!is_path(dir)) {
        LOCAL_DEBUG("sicLocalInitK: illegal path");
        reason = "a relative path must begin with \"./\" or \"../\"";
    } else if ((dirfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) {
        reason = strerror(errno);
        LOCAL_DEBUG("sicLocalInitK: failed to open dir: %s", reason);
    } else if (fstat(dirfd, &st) != 0) {
        reason = strerror(errno);
        LOCAL_DEBUG("sicLocalInitK: failed to open dir: %s", reason);
    } else if ((reason = unsafe_dir_reason(st)) != nullptr) {
        LOCAL_DEBUG("sicLocalInitK: directory %s", reason);
    }
    if (!reason)
        return dirfd;
    if (dirfd >= 0)
        close(dirfd);
    if (why)
        *why = reason;
    return -1;
}

int sicLocalCheckDir(const char *dir, std::string *why)
{
    const int dirfd = open_checked_dir(dir, why);
    if (dirfd < 0)
        return -1;
    close(dirfd);
    return 0;
}

// Only names the method makes: digits followed by ".local".
static bool is_exchange_name(const char *name)
{
    const char *p = name;
    while (isdigit(static_cast<unsigned char>(*p)))
        p++;
    return p != name && strcmp(p, ".local") == 0;
}

// Deletes exchange files older than the maximum age; links and other
// entries stay.
static void purge_stale(int dirfd, const char *dir)
{
    DIR *d = fdopendir(dirfd);
    if (!d) {
        close(dirfd);
        return;
    }
    const time_t now = sic__local_now();
    while (struct dirent *entry = readdir(d)) {
        struct stat st;
        if (!is_exchange_name(entry->d_name) ||
            fstatat(dirfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        long age = long(now - st.st_mtime);
        if (age <= SIC_LOCAL_MAX_AGE)
            continue;
        char full[1024];
        snprintf(full, sizeof full, "%s/%s", dir, entry->d_name);
        LOCAL_TOPIC("sicLocalInitK: %lu seconds passed. Deleting File [%s]", static_cast<unsigned long>(age),
                    full);
        unlinkat(dirfd, entry->d_name, 0);
    }
    closedir(d);
}

sicLocal *sicLocalInitK(const char *dir, const char *key)
{
    const int dirfd = open_checked_dir(dir, nullptr);
    if (dirfd < 0)
        return nullptr;
    purge_stale(dirfd, dir);

    const std::string suffix = key ? key : "";
    const std::string server = setting_or(GetSicLocalServerWord, default_server_word) + suffix;
    const std::string client = setting_or(GetSicLocalClientWord, default_client_word) + suffix;
    auto *defs = static_cast<sicLocal *>(calloc(1, sizeof(sicLocal)));
    if (!defs || !(defs->dir = strdup(dir)) || !(defs->server_label = strdup(server.c_str())) ||
        !(defs->client_label = strdup(client.c_str()))) {
        LOCAL_DEBUG("sicLocalInitK: could not allocate mem.");
        sicLocalFree(defs);
        return nullptr;
    }
    return defs;
}

sicLocal *sicLocalInit(const char *dir)
{
    return sicLocalInitK(dir, nullptr);
}

void sicLocalFree(sicLocal *defs)
{
    if (!defs)
        return;
    free(defs->dir);
    free(defs->server_label);
    free(defs->client_label);
    free(defs);
}
