// Child processes: a process creator, a command runner and a pipe opener,
// waits with the decoded exit status and its texts, kill and liveness tests,
// readings of a process from the proc file system, a sampler of the process's
// own processor usage and the out-of-memory killer setting.
//
// Command lines are split into argument vectors here and run without a shell.
// Results are 1 for success and 0 for failure unless said otherwise.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

// Flags of the process creator.
enum : int {
    HV_PROC_NULL_OUTPUT = 0x4, // standard output and error go to /dev/null
    HV_PROC_CLOSE_FDS = 0x8,   // descriptors from 3 up are closed
    HV_PROC_NEW_SESSION = 0x20,
    HV_PROC_NOBODY = 0x40, // runs as the account "nobody", or not at all
};

// Flags of the pipe opener.
enum : int {
    HV_PIPE_READ_STDOUT = 0x1,
    HV_PIPE_READ_STDERR = 0x2,
    HV_PIPE_CLOSE_STDOUT = 0x4,
    HV_PIPE_CLOSE_STDERR = 0x8,
    HV_PIPE_WRITE_STDIN = 0x10,
    HV_PIPE_CLOSE_FDS = 0x20,
};

struct HvPipe {
    pid_t pid;
    FILE *write; // the child's standard input
    FILE *read;  // the child's standard output and/or error
    int flags;
};

// Starts program (an executable file, or one found along PATH or path) with
// the arguments of line (under 1024 characters, at most 255 arguments) and
// the given environment or the inherited one.
int HvProcessCreateEx(pid_t *pid, const char *program, const char *line, char *const *env, int flags);
int HvProcessCreate(pid_t *pid, const char *program, const char *line);
int HvProcessCreateNoWin(pid_t *pid, const char *program, const char *line);
// Runs a line whose first word (or leading quoted text) names the program.
int HvSystemEx(const char *line, pid_t *pid, int flags);
// With wait set, waits and succeeds only when the command ended normally,
// its exit code in *status; without, the command runs on detached from this
// process, which keeps no child to reap.
int HvSystem(const char *line, int *status, int wait);
int HvSystem_no_window(const char *line, int *status, int wait);
int HvSystemWithFlags(const char *line, int *status, int wait, int flags);

// Starts the line (at most 4095 arguments) with pipes to its standard
// streams. env entries ("name=value") are added to the inherited environment.
int HvPopenEx_w_Env(HvPipe **handle, const char *line, pid_t *pid, int flags, char *const *env);
int HvPopenEx(HvPipe **handle, const char *line, pid_t *pid, int flags);
int HvPopen(HvPipe **handle, const char *line, pid_t *pid);
int HvPread(HvPipe *handle, void *buf, int length, int *count);
int HvPwrite(HvPipe *handle, const void *buf, int length, int *count);
int HvPgetline(HvPipe *handle, char *buf, int size, int *count);
int HvPcloseDir(HvPipe *handle, int directions);
// Closes both streams, waits for the child and frees the handle.
int HvPcloseEx(HvPipe *handle, int *exception, int *code);
int HvPclose(HvPipe *handle, int *code);

// Waits for a child (stopped children included). A normal end gives
// exception 0 and the exit status as a signed byte; an end by a signal gives
// the signal as code and its bit (HvProcessException2Status) as exception.
int HvProcessWaitEx(pid_t pid, int *exception, int *code, int nohang);
int HvProcessWait(pid_t pid, int *code, int nohang);
int HvProcessExist(pid_t pid);
int HvProcessAlive(pid_t pid);
// Sends SIGKILL to one process; a pid below 1 (a process group, or every
// process) is refused.
int HvProcessKill(pid_t pid);
int HvProcessKillByPid(pid_t pid);

const char *HvProcessStatusDesc(int status);
int HvProcessException2Status(int sig);
const char *HvProcessExceptionDesc(int sig);

// Readings of /proc: the start time in clock ticks (0 on failure) and the
// virtual size in bytes.
uint64_t HvProcStartTime(pid_t pid);
int HvProcessGetVmSize(pid_t pid, uint64_t *bytes);
// Mode 0 or 1 ("0" or "-17" in oom_adj); 0, or -1 on failure.
int HvSetOOMKiller(int mode);

// The processor usage of this process between two samples, in percent.
struct HvCpuSampler {
    int user_percent;
    int system_percent;
    int index;
    int64_t user_us[2];
    int64_t system_us[2];
    int64_t sec;
    int64_t usec;
};
HvCpuSampler *HvProcessInitCpu();
int HvProcessGetCpu(HvCpuSampler *sampler);
int HvProcCpuUsr(HvCpuSampler *sampler);
int HvProcCpuSys(HvCpuSampler *sampler);
void HvProcessCloseCpu(HvCpuSampler *sampler);

pid_t HvGetProcessId();
pid_t HvProcessSelf();
[[noreturn]] void HvProcessExit(int code);
void HvProcessFree();
