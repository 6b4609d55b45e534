// Keys and values up to 16 stored in the hash table and the cache are small
// integers, never pointers: neither container hands them to a destructor.
#pragma once

#include <cstdint>

inline bool container__is_object(const void *p)
{
    return reinterpret_cast<uintptr_t>(p) > 16;
}
