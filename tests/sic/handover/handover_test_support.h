// Helpers of the hand-over tests.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <string>

// The sockets this process has open, each as "fd->socket:[inode]" on a
// line of its own, so that a failed comparison shows which one is new.
// Files the library opens once and keeps (the registry's lock file, the
// random device) are left out: a test that runs first opens them.
inline std::string open_socket_list()
{
    std::string list;
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return list;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        char target[256] = {};
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(path.c_str(), target, sizeof target - 1) > 0 &&
            std::string(target).starts_with("socket:"))
            list += std::string(entry->d_name) + "->" + target + "\n";
    }
    closedir(dir);
    return list;
}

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
