// Debug and error lines of the address, socket and resolver code.
#pragma once

#include <cstdio>

// A debug line, written only while library debugging is on; the arguments
// are not evaluated otherwise.
#define NET_DEBUG(...)                                                                             \
    do {                                                                                           \
        if (0)                                                                                     \
            std::printf(__VA_ARGS__);                                                              \
    } while (0)
// An error line with the text of the system error err (0: none).
#define NET_ERROR(err, ...)                                                                        \
    do {                                                                                           \
        (void)(err);                                                                               \
        if (0)                                                                                     \
            std::printf(__VA_ARGS__);                                                              \
    } while (0)
