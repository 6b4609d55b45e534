// Debug and error lines of the address, socket and resolver code.  Writing
// a line never changes errno, so a caller still sees the error of the call
// that failed.
#pragma once

#include <cerrno>

#include "base/debug/debug.h"

// A debug line, formatted and written only while library debugging is on.
#define NET_DEBUG(...)                                                                             \
    do {                                                                                           \
        if (herror_gate()) {                                                                       \
            int net_saved_errno = errno;                                                           \
            herror_func(0, 0, __VA_ARGS__);                                                        \
            errno = net_saved_errno;                                                               \
        }                                                                                          \
    } while (0)
// A debug line followed by the text of the current errno.
#define NET_DEBUG_ERRNO(...)                                                                       \
    do {                                                                                           \
        if (herror_gate()) {                                                                       \
            int net_saved_errno = errno;                                                           \
            herror_func(0, net_saved_errno, __VA_ARGS__);                                          \
            errno = net_saved_errno;                                                               \
        }                                                                                          \
    } while (0)
// An error line; err is the system error whose text follows it (0: none).
#define NET_ERROR(err, ...)                                                                        \
    do {                                                                                           \
        int net_saved_errno = errno;                                                               \
        error(0, (err), __VA_ARGS__);                                                              \
        errno = net_saved_errno;                                                                   \
    } while (0)
