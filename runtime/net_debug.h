// Debug and error lines of the address, socket and resolver code.
#pragma once

#include "base/debug.h"

// A debug line, formatted and written only while library debugging is on.
#define NET_DEBUG(...)                                                                             \
    do {                                                                                           \
        if (herror_gate())                                                                         \
            herror_func(0, 0, __VA_ARGS__);                                                        \
    } while (0)
// An error line; err is the system error whose text follows it (0: none).
#define NET_ERROR(err, ...) error(0, (err), __VA_ARGS__)
