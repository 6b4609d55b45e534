// Shared by the process creator and the pipe opener: splitting command lines,
// finding programs along search paths and the child's side of a start, which
// runs after fork and so only makes async-signal-safe calls.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/debug/debug_gate.h"

#define PROC_TOPIC(level, err, ...) TD_TOPIC_LINE("pcpu", (level), (err), __VA_ARGS__)
#define SOLOAD_TOPIC(level, err, ...) TD_TOPIC_LINE("soload", (level), (err), __VA_ARGS__)

// An argument vector with the storage of its texts.
struct ProcArgs {
    std::vector<std::string> texts;
    std::vector<char *> argv; // null-terminated
    void seal();
};

// Splits a command line: without any double quote at runs of blanks (tabs
// belong to the words); with one, at blanks and tabs, a part that begins with
// a double quote running to the next one as one argument. False when it has
// more than max arguments.
bool proc__split_line(const char *line, size_t max, ProcArgs *out);

// 1 for an executable regular file.
bool proc__is_executable(const char *path);
// The first directory of the list (the value of a search variable, split at
// sep) that holds program as an executable file. Empty and relative
// directories are skipped, so the working directory never supplies a program.
bool proc__search(const char *list, char sep, const char *program, std::string *dir);
// The path that runs program: itself when it holds a "/", else its place
// along PATH, then path; false when there is none.
bool proc__resolve(const char *program, std::string *path);

// The account the drop of privileges goes to ("nobody"); tests change it.
extern const char *proc__drop_account;

// What the child does between fork and exec, prepared before fork.
struct ProcLaunch {
    const char *path = nullptr;
    char *const *argv = nullptr;
    char *const *envp = nullptr;
    int stdin_fd = -1; // each becomes that standard descriptor
    int stdout_fd = -1;
    int stderr_fd = -1;
    bool null_output = false;
    bool close_stdout = false;
    bool close_stderr = false;
    bool close_fds = false;
    bool new_session = false;
    bool drop = false; // to uid and gid, or end when no account was found
    bool have_account = false;
    uid_t uid = 0;
    gid_t gid = 0;
    bool detach = false; // run as a grandchild that this process never sees
    long max_fd = 0;
    std::string failure; // written to standard error when nothing ran
};

// Fills in the account for a drop of privileges.
void proc__find_account(ProcLaunch *launch);
// The child's side: never returns; ends with status 255 when the program
// cannot be run as asked.
[[noreturn]] void proc__run_child(const ProcLaunch &launch);
// waitpid that goes on through interruptions; its result.
pid_t proc__waitpid(pid_t pid, int *status, int options);

// The file name a shared library is opened by.
std::string proc__shlib_name(const char *name);
