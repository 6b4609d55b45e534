/*
 * Settles the product directory once per process and publishes it through the environment.
 * hvdir_init picks the directory, using above_executable when nothing names it. It then puts the
 * directory's subdirectories first in PATH and HELPPATH with prepend, adjusts the umask and stores
 * a copy in product_dir while holding init_mutex. hvdir_get starts this on first use, and
 * hvdir__reset drops the copy so that the next call settles it again.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/product/hvfile.h"
#include "runtime/product/hvprodis.h"
#include "runtime/product/internal/hvdir_state.h"
#include "runtime/thread/mt_mutex.h"

namespace {
// Created by the first hvdir_init inside the global critical section, so two first callers share
// one mutex.
MtMutex *init_mutex;
char *product_dir;
constexpr size_t kDirMax = 1023;
constexpr size_t kEntryMax = 2047;
} // namespace

// The directory above the one holding the executable, or "" when none
// qualifies.
static std::string above_executable(const char *executable)
{
    auto above = [](const std::string &file) {
        // For "/opt/fw/bin/fw" this gives "/opt/fw/bin/.."; a result over kDirMax becomes "",
        // which counts as not found.
        std::string dir = file.substr(0, file.rfind('/')) + "/..";
        return dir.size() <= kDirMax ? dir : std::string();
    };
    if (executable[0] == '/')
        return above(executable);
    const char *path = getenv("PATH");
    if (path == nullptr)
        return "";
    std::string list = path;
    size_t start = 0;
    // The test uses <= so that a trailing ':' still yields its empty last element, which the check
    // below drops.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string element = list.substr(start, end - start);
        start = end + 1;
        // An empty or relative element would make the working directory the
        // product directory: only absolute ones count.
        if (element.empty() || element[0] != '/')
            continue;
        std::string candidate = element + '/' + executable;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            std::string dir = above(candidate);
            if (!dir.empty())
                return dir;
        }
    }
    return "";
}

// Puts "<dir>/<sub>" first in the list variable unless it is an element of
// it already.
static void prepend(const char *variable, const std::string &dir, const char *sub)
{
    std::string entry = dir + '/' + sub;
    if (entry.size() > kEntryMax)
        return;
    const char *old = getenv(variable);
    if (old != nullptr) {
        std::string wrapped = std::string(":") + old + ":";
        // Colons at both ends make only whole elements match, so "/opt/fw/bin2" does not hide
        // "/opt/fw/bin".
        if (wrapped.find(":" + entry + ":") != std::string::npos)
            return;
    }
    std::string value = old != nullptr ? entry + ':' + old : entry;
    setenv(variable, value.c_str(), 1);
}

int hvdir_init(const char *executable, const char *directory)
{
    MtBeginCS();
    if (init_mutex == nullptr)
        init_mutex = MtMutexCreate(nullptr);
    MtEndCS();
    MtMutexLock(init_mutex);
    if (product_dir != nullptr) {
        MtMutexUnLock(init_mutex);
        return 0;
    }
    std::string dir;
    if (const char *fwdir = getenv("FWDIR")) {
        dir = fwdir;
    } else if (directory != nullptr) {
        dir = directory;
    } else {
        dir = above_executable(executable != nullptr ? executable : "fw");
        if (dir.empty())
            dir = "/etc/fw";
        setenv("FWDIR", dir.c_str(), 1);
    }
    prepend("PATH", dir, "bin");
    // Each call goes in front of the last, so PATH ends up as "<dir>/lib:<dir>/bin:<old>".
    prepend("PATH", dir, "lib");
    prepend("HELPPATH", dir, "doc");
    struct stat st;
    // When conf is group-writable, group write is cleared from the umask so that files made later
    // keep it. umask(0) is only the way to read the old mask before setting the new one.
    if (stat((dir + "/conf").c_str(), &st) == 0 && (st.st_mode & S_IWGRP)) {
        mode_t mask = umask(0);
        umask(mask & ~S_IWGRP);
    }
    product_dir = strdup(dir.c_str());
    MtMutexUnLock(init_mutex);
    return 0;
}

const char *hvdir_get()
{
    if (getenv("OVER_WRITE_CURRENT_VER") != nullptr)
        return HVPRODIS_GetFwdir();
    if (product_dir == nullptr)
        hvdir_init(nullptr, nullptr);
    return product_dir;
}

void hvdir__reset()
{
    MtMutexLock(init_mutex);
    free(product_dir);
    product_dir = nullptr;
    MtMutexUnLock(init_mutex);
}
