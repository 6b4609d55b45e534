// Helpers of the hand-over tests.
#pragma once

#include <dirent.h>

// The number of descriptors this process has open.
inline int open_fds()
{
    int n = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (dir && readdir(dir))
        n++;
    if (dir)
        closedir(dir);
    return n;
}
