#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "base/registry/internal/reg_file.h"
#include "base/util/fileutil.h"
#include "base/util/strutil.h"

namespace {
// The corrupt files already kept, by path: their modification time and size.
std::mutex kept_lock;
std::map<std::string, std::pair<time_t, off_t>> kept;
} // namespace

// The base name of the running program, or "unknown".
static std::string program_name()
{
    char exe[1024] = {};
    char base[1024];
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) > 0 && hvBaseName(exe, base, sizeof base) != nullptr)
        return base;
    return "unknown";
}

void registry__backup_corrupt(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return;
    std::pair<time_t, off_t> key(st.st_mtime, st.st_size);
    {
        // Every registry call reads the file again; one copy per corrupt
        // state of the file is enough.
        std::lock_guard<std::mutex> guard(kept_lock);
        auto it = kept.find(path);
        if (it != kept.end() && it->second == key)
            return;
        kept[path] = key;
    }
    char backup[1024];
    // Named by the file's own time, so that every process keeps one state of
    // the file under one name.
    if (HvSnprintf(backup, sizeof backup, "%s.%s.%lld.%s.%d", path, "corrupt",
                   static_cast<long long>(st.st_mtime), program_name().c_str(), 1) < 0)
        return;
    if (link(path, backup) != 0 && errno == EPERM)
        hvFileCopy(path, backup, 0);
}
