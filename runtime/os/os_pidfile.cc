/*
 * Reads and writes pid files. A file that hv__open_owned_file rejects is not read, and a file
 * being written is replaced as a whole.
 */
#include "runtime/os/os_pidfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "runtime/os/internal/owned_file.h"

int HvGetPid(const char *path, int *pid)
{
    if (path == nullptr || pid == nullptr)
        return 0;
    int fd = hv__open_owned_file(path, O_RDONLY, 0);
    if (fd < 0)
        return 0;
    char text[32];
    // At most 31 bytes are read. sscanf skips leading blanks and stops at the first non-digit, so
    // "4321\n" yields 4321.
    ssize_t n = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    return sscanf(text, "%d", pid) == 1 ? 1 : 0;
}

int HvSavePid(const char *path)
{
    if (path == nullptr)
        return 0;
    return hv__replace_file(path, std::to_string(getpid()), 0644) == 0 ? 1 : 0;
}
