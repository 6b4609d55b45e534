/*
 * Reads facts about a process from the proc file system under hv__proc_root() and adjusts this
 * process's oom_adj. Each path is built by proc_file. HvProcessAlive and HvProcessGetVmSize read a
 * keyed line of status, HvProcStartTime reads field 22 of stat, and HvSetOOMKiller writes oom_adj.
 * Numbers are read through read_u64, which refuses signs and overflow.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/os/internal/os_root.h"
#include "runtime/proc/hvproc.h"
#include "runtime/proc/internal/proc_launch.h"

static std::string proc_file(pid_t pid, const char *name)
{
    // For example, a root of /proc and pid 42 give /proc/42/status.
    return std::string(hv__proc_root()) + "/" + std::to_string(pid) + "/" + name;
}

// The first line of /proc/<pid>/status that begins with key (lines of up to
// 200 characters), without the key; false when there is none.
static bool status_line(pid_t pid, const char *key, std::string *rest)
{
    FILE *fp = fopen(proc_file(pid, "status").c_str(), "re");
    if (fp == nullptr)
        return false;
    char line[201];
    bool found = false;
    // fgets splits a line longer than 200 characters into pieces, and a later piece is tested
    // against key like a fresh line. rest keeps the line's trailing newline.
    while (!found && fgets(line, sizeof line, fp) != nullptr) {
        if (strncmp(line, key, strlen(key)) == 0) {
            *rest = line + strlen(key);
            found = true;
        }
    }
    fclose(fp);
    return found;
}

int HvProcessAlive(pid_t pid)
{
    std::string state;
    // HvProcessExist uses kill(pid, 0), so a process this one may not signal counts as not alive.
    if (!HvProcessExist(pid) || !status_line(pid, "State:", &state))
        return 0;
    // A state such as "\tZ (zombie)" counts as dead, while "\tS (sleeping)" counts as alive.
    return state.find('Z') == std::string::npos ? 1 : 0;
}

// An unsigned decimal of up to 64 bits after blanks; false for anything else.
static bool read_u64(const char *text, uint64_t *out, char **end)
{
    text += strspn(text, " \t");
    // Requiring a digit keeps out a leading "-", which strtoull would otherwise accept by wrapping
    // the value.
    if (*text < '0' || *text > '9')
        return false;
    errno = 0;
    unsigned long long v = strtoull(text, end, 10);
    // strtoull reports overflow beyond 64 bits through errno.
    if (errno != 0)
        return false;
    *out = v;
    return true;
}

uint64_t HvProcStartTime(pid_t pid)
{
    std::string path = proc_file(pid, "stat");
    FILE *fp = fopen(path.c_str(), "re");
    if (fp == nullptr) {
        PROC_TOPIC(5, 0, "HvProcStartTime: failed openning file %s", path.c_str());
        return 0;
    }
    char buf[2049];
    // Only the first 2048 bytes are read, which is enough to reach field 22.
    size_t n = fread(buf, 1, sizeof buf - 1, fp);
    fclose(fp);
    buf[n] = '\0';
    // The name (field 2) is in parentheses and may hold blanks and ")"
    // itself: the fields after it begin behind the last ")".
    const char *p = strrchr(buf, ')');
    if (p == nullptr) {
        PROC_TOPIC(5, 0, "HvProcStartTime: failed read token %s number:1", path.c_str());
        return 0;
    }
    ++p;
    // Each pass skips one field, 3 through 21, leaving p just before field 22, the start time.
    for (unsigned field = 3; field < 22; ++field) {
        p += strspn(p, " \t\n");
        p += strcspn(p, " \t\n");
    }
    uint64_t start = 0;
    char *end = nullptr;
    if (!read_u64(p + strspn(p, "\n"), &start, &end)) {
        PROC_TOPIC(5, 0, "HvProcStartTime: failed read token %s number:%u", path.c_str(), 22u);
        return 0;
    }
    PROC_TOPIC(5, 0, "HvProcStartTime: process (pid= %d) start time :%llu", static_cast<int>(pid),
               static_cast<unsigned long long>(start));
    return start;
}

int HvProcessGetVmSize(pid_t pid, uint64_t *bytes)
{
    std::string rest;
    uint64_t kb = 0;
    char *end = nullptr;
    // The key carries no colon, so rest must begin with ':'. For example, ":\t 12345 kB" gives
    // 12345 kB, which is 12641280 bytes. The bound on kb keeps the multiplication from
    // overflowing.
    if (bytes == nullptr || !status_line(pid, "VmSize", &rest) || rest[0] != ':' ||
        !read_u64(rest.c_str() + 1, &kb, &end) || kb > UINT64_MAX / 1024)
        return 0;
    *bytes = kb * 1024;
    return 1;
}

int HvSetOOMKiller(int mode)
{
    static const char kWho[] = "HvSetOOMKiller";
    if (mode != 0 && mode != 1) {
        PROC_TOPIC(5, 0, "%s: an illegal value (%d) was given as value\n", kWho, mode);
        return -1;
    }
    std::string path = proc_file(getpid(), "oom_adj");
    // Paths of 512 characters or more are refused.
    if (path.size() >= 512)
        return -1;
    FILE *fp = fopen(path.c_str(), "we");
    if (fp == nullptr) {
        PROC_TOPIC(5, -1, "%s: failed to open %s\n", kWho, path.c_str());
        return -1;
    }
    const char *value = mode == 0 ? "0" : "-17";
    bool ok = fputs(value, fp) >= 0;
    // fclose runs even when fputs failed. Its result is checked because a buffered write can fail
    // only at the flush.
    ok = fclose(fp) == 0 && ok;
    if (!ok) {
        PROC_TOPIC(5, -1, "%s: failed to write \"%s\" to file\n", kWho, value);
        return -1;
    }
    return 0;
}
