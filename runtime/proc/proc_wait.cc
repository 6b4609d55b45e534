/*
 * Waits for child processes and decodes how they ended, maps termination signals to status bits,
 * names and texts, tests whether processes exist, and sends SIGKILL. kSignals gives a bit and a
 * name to each known signal, and kStatuses gives a text to each bit. HvProcessWaitEx reports the
 * exit status or the signal and its bit, and HvProcessWait turns that into success only for a
 * normal end.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/proc/hvproc.h"
#include "runtime/proc/internal/proc_launch.h"

namespace {
struct SignalRow {
    int sig;
    int bit;
    const char *name;
};
const SignalRow kSignals[] = {
    {SIGKILL, 1, "SIGKILL"}, {SIGSEGV, 2, "SIGSEGV"}, {SIGBUS, 4, "SIGBUS"},   {SIGTERM, 8, "SIGTERM"},
    {SIGINT, 64, "SIGINT"},  {SIGFPE, 128, "SIGFPE"}, {SIGILL, 256, "SIGILL"},
};
struct StatusRow {
    int bit;
    const char *text;
};
const StatusRow kStatuses[] = {
    {0, "normal termination"},
    {1, "process killed"},
    {2, "segmentation violation"},
    {4, "bus error or misaligned address"},
    {8, "process terminated"},
    {64, "process interrupted"},
    {128, "floating point exception"},
    {256, "illegal instruction"},
    {1024, "stack overflow or underflow"},
    {2048, "division by zero"},
};
constexpr int kUnknownBit = 4096;
} // namespace

// For example, SIGSEGV gives 2, which HvProcessStatusDesc reads as "segmentation violation".
// SIGHUP gives 4096, which reads as "unknown failure".
int HvProcessException2Status(int sig)
{
    for (const SignalRow &row : kSignals)
        if (row.sig == sig)
            return row.bit;
    return kUnknownBit;
}

const char *HvProcessExceptionDesc(int sig)
{
    for (const SignalRow &row : kSignals)
        if (row.sig == sig)
            return row.name;
    return "Unknown Signal";
}

const char *HvProcessStatusDesc(int status)
{
    for (const StatusRow &row : kStatuses)
        if (row.bit == status)
            return row.text;
    return "unknown failure";
}

int HvProcessWaitEx(pid_t pid, int *exception, int *code, int nohang)
{
    // waitpid would take 0 and negative numbers as any child or a process group.
    if (pid < 1)
        return 0;
    int status = 0;
    // With nohang set, a child that is still running makes waitpid return 0, and so this returns
    // 0.
    if (proc__waitpid(pid, &status, WUNTRACED | (nohang ? WNOHANG : 0)) <= 0)
        return 0;
    // A stopped child gives 1 but leaves exception and code unset, and the child can still be
    // waited for later.
    if (WIFSTOPPED(status))
        return 1;
    int ex = 0, value = 0;
    if (WIFEXITED(status)) {
        // Exit 255 becomes -1, and exit 200 becomes -56.
        value = static_cast<signed char>(WEXITSTATUS(status));
    } else {
        value = WTERMSIG(status);
        ex = HvProcessException2Status(value);
    }
    if (exception != nullptr)
        *exception = ex;
    if (code != nullptr)
        *code = value;
    return 1;
}

int HvProcessWait(pid_t pid, int *code, int nohang)
{
    // Starting at -1 makes a stopped child, which leaves exception unset, count as a failure.
    int exception = -1;
    return HvProcessWaitEx(pid, &exception, code, nohang) == 1 && exception == 0 ? 1 : 0;
}

int HvProcessExist(pid_t pid)
{
    // A zombie still counts as existing.
    return pid >= 1 && kill(pid, 0) == 0 ? 1 : 0;
}

int HvProcessKill(pid_t pid)
{
    // kill(2) takes 0 and negative numbers as whole process groups, -1 as
    // every process we may signal: never meant here.
    if (pid < 1) {
        PROC_TOPIC(1, 0, "HvProcessKill: refusing pid %d", static_cast<int>(pid));
        return 0;
    }
    return kill(pid, SIGKILL) == 0 ? 1 : 0;
}

int HvProcessKillByPid(pid_t pid)
{
    return HvProcessKill(pid);
}

pid_t HvGetProcessId()
{
    return getpid();
}

pid_t HvProcessSelf()
{
    return getpid();
}

void HvProcessExit(int code)
{
    // _exit skips atexit handlers and the flushing of stdio buffers.
    _exit(code);
}

// This does nothing.
void HvProcessFree() {}
