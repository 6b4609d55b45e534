// Pid files: the process id in decimal, without a newline.
#pragma once

// 1 and the pid when the file could be opened and a number read from it.
int HvGetPid(const char *path, int *pid);
// 1 when the file now holds this process's id; it is replaced as a whole,
// so a reader never sees it empty or half written.
int HvSavePid(const char *path);
