// A small integer where the library holds a pointer (keys, values, user
// data): tests store numbers there, which read well in a failure message.
#pragma once

#include <cstdint>

inline void *int_ptr(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}
