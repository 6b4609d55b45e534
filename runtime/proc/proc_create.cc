/*
 * Starts programs as child processes. It resolves the executable, splits the line into argv, fills
 * a ProcLaunch and forks, and the child carries out the launch in proc__run_child. The HvSystem
 * family takes the program from the first word or the leading quoted text of the line. Without
 * waiting, it runs the command through a short-lived go-between; with waiting, it reaps the child
 * through HvProcessWait. Caller flags are masked to kCallerFlags, so only the internal calls can
 * ask for kDetach.
 */
#include <unistd.h>

#include <cstring>
#include <string>

#include "runtime/os/os_process.h"
#include "runtime/proc/hvproc.h"
#include "runtime/proc/internal/proc_launch.h"

extern char **environ;

namespace {

constexpr size_t kLineMax = 1023;
constexpr size_t kCreatorArgs = 255;
// Not a caller's flag: the command runs detached (HvSystem without waiting).
constexpr int kDetach = 0x10000;
// Masking removes kDetach and any unknown bits from what callers pass.
constexpr int kCallerFlags =
    0x1 | 0x2 | HV_PROC_NULL_OUTPUT | HV_PROC_CLOSE_FDS | HV_PROC_NEW_SESSION | HV_PROC_NOBODY;

int create(pid_t *pid, const char *program, const char *line, char *const *env, int flags)
{
    std::string path;
    // program only chooses the executable; argv, argv[0] included, comes entirely from line.
    if (program == nullptr || line == nullptr || !proc__resolve(program, &path)) {
        PROC_TOPIC(1, 0, "HvProcessCreateEx: no executable program %s",
                   program != nullptr ? program : "(null)");
        return 0;
    }
    ProcArgs args;
    // The line is limited to kLineMax characters and split into at most kCreatorArgs arguments.
    if (strlen(line) > kLineMax || !proc__split_line(line, kCreatorArgs, &args)) {
        PROC_TOPIC(1, 0, "HvProcessCreateEx: command line too long or too many arguments");
        return 0;
    }
    ProcLaunch launch;
    launch.path = path.c_str();
    launch.argv = args.argv.data();
    launch.envp = env != nullptr ? env : environ;
    launch.null_output = flags & HV_PROC_NULL_OUTPUT;
    launch.close_fds = flags & HV_PROC_CLOSE_FDS;
    launch.new_session = flags & HV_PROC_NEW_SESSION;
    launch.drop = flags & HV_PROC_NOBODY;
    launch.detach = flags & kDetach;
    // Only the close fallback in the child uses this bound.
    launch.max_fd = sysconf(_SC_OPEN_MAX);
    // Looked up before fork because the child makes only async-signal-safe calls. When no account
    // is found, have_account stays false and the child ends instead of running.
    if (launch.drop)
        proc__find_account(&launch);
    pid_t child = hv_fork();
    if (child < 0) {
        PROC_TOPIC(1, -1, "HvProcessCreateEx: fork failed");
        return 0;
    }
    // proc__run_child never returns.
    if (child == 0)
        proc__run_child(launch);
    if (launch.detach) {
        // The go-between ends at once; the command itself is not our child.
        proc__waitpid(child, nullptr, 0);
        // The caller gets pid 0 because the command is the go-between's child, not ours.
        child = 0;
    }
    if (pid != nullptr)
        *pid = child;
    return 1;
}

} // namespace

int HvProcessCreateEx(pid_t *pid, const char *program, const char *line, char *const *env, int flags)
{
    return create(pid, program, line, env, flags & kCallerFlags);
}

int HvProcessCreate(pid_t *pid, const char *program, const char *line)
{
    return HvProcessCreateEx(pid, program, line, nullptr, 2);
}

int HvProcessCreateNoWin(pid_t *pid, const char *program, const char *line)
{
    return HvProcessCreateEx(pid, program, line, nullptr, 1);
}

// The program of a line: its leading quoted text, else its first word.
static std::string program_of(const std::string &line)
{
    // When the closing quote is missing, find gives npos and npos-1 still reaches the end. For
    // "/opt/a b/x" -v, the program is /opt/a b/x.
    if (!line.empty() && line[0] == '"')
        return line.substr(1, line.find('"', 1) - 1);
    return line.substr(0, line.find_first_of(" \t"));
}

static int system_ex(const char *line, pid_t *pid, int flags)
{
    // Checked here as well because program_of runs before create checks the length.
    if (line == nullptr || strlen(line) > kLineMax) {
        PROC_TOPIC(1, 0, "HvSystemEx: missing or too long command line");
        return 0;
    }
    // The creator finds a program without "/" along PATH and path itself.
    return create(pid, program_of(line).c_str(), line, nullptr, flags);
}

int HvSystemEx(const char *line, pid_t *pid, int flags)
{
    return system_ex(line, pid, flags & kCallerFlags);
}

int HvSystemWithFlags(const char *line, int *status, int wait, int flags)
{
    flags &= kCallerFlags;
    // Without waiting, status is left untouched and no pid is kept.
    if (!wait)
        return system_ex(line, nullptr, flags | kDetach);
    pid_t pid = 0;
    if (!system_ex(line, &pid, flags))
        return 0;
    int code = 0;
    // status is set even when the result is 0. After an end by a signal it holds the signal
    // number, and after a failed wait it holds 0.
    int rc = HvProcessWait(pid, &code, 0);
    if (status != nullptr)
        *status = code;
    return rc;
}

int HvSystem(const char *line, int *status, int wait)
{
    return HvSystemWithFlags(line, status, wait, 2);
}

int HvSystem_no_window(const char *line, int *status, int wait)
{
    return HvSystemWithFlags(line, status, wait, 1);
}
