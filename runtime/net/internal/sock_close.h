// Closing a socket on the way out of a failed call.
#pragma once

#include <cerrno>

#include <unistd.h>

// Closes fd and leaves errno as the failing call set it, so that the caller
// sees why the call failed rather than anything close reports.
inline void Sk__close_keep_errno(int fd)
{
    int saved = errno;
    close(fd);
    errno = saved;
}
