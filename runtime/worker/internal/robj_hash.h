// Hashes of object identities made of pointers and numbers, shared by the
// framework's object classes. Every word counts at its full width, so
// objects that differ only in the high half of a pointer do not collide.
#pragma once

#include <cstdint>
#include <initializer_list>

unsigned int reactor__hash_words(std::initializer_list<uintptr_t> words);

template <class T> inline uintptr_t reactor__word(T *p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// An object's RID carried as a pointer (a handler's data, an entry of a
// class's list), and back.
inline void *reactor__rid_pointer(unsigned int rid)
{
    return reinterpret_cast<void *>(static_cast<uintptr_t>(rid));
}
inline unsigned int reactor__pointer_rid(const void *pointer)
{
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(pointer));
}
