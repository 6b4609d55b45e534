// Process services: the process's own id kept right across fork, thin
// system-call wrappers, descriptor limits, the recorded operating-system
// options and the signal-mask helpers.
#pragma once

#include <signal.h>
#include <sys/types.h>

int get_std_handle(int handle);

pid_t hv_get_process_unique_id();
pid_t hv_fork();
ssize_t hv_pread(int fd, void *buf, size_t count, off_t offset);
ssize_t hv_pwrite(int fd, const void *buf, size_t count, off_t offset);
pid_t hv_waitpid(pid_t pid, int *status, int options);

int get_file_limit(int *count);
int raise_file_limit();
int set_file_limit(int count);

// Operating-system options: bit 0x1 reserves file descriptors (at most 256).
// They are only recorded.
enum : unsigned { HV_OS_OPT_RESERVE_FDS = 0x1 };
int HvOsOptionSet(unsigned option, const int *value);
int HvOsOptionReset(unsigned bits);

int fwgetsignal(int sig, void (**handler)(int), int *flags);
int fwsigblock(const sigset_t *set, sigset_t *old);
int fwsigunblock(const sigset_t *set, sigset_t *old);
int fwsigsetmask(const sigset_t *set, sigset_t *old);
