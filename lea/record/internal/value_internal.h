// Calls shared by the sources of the generic values: the storage class of
// each type code and the steps that fill, copy and empty a cell.
#pragma once

#include <cstdint>

#include "lea/record/nexal_value.h"

// How a type code keeps its content in the cell.
enum class nexal_value_class { none, word, half, byte, wide, text, block, bytes16 };

// The class of a type code; none for 0 and codes above 39.
nexal_value_class nexal_value__class(uint32_t type);

// Stores the arguments of a set call by the type's class over an empty
// cell. Only a text or block copy can fail: who names the caller in the
// debug line (errno 12), and the value is left empty.
int nexal_value__store(nexal_value_t *value, uint32_t type, intptr_t first, intptr_t second, const char *who);

// Makes destination an independent copy of source, whose type has a class;
// destination must be empty. -1 (errno 12) when a copy cannot be made; the
// caller writes its own line.
int nexal_value__copy(nexal_value_t *destination, const nexal_value_t *source);

// Frees the content of a text or block and empties the cell and the type.
void nexal_value__release(nexal_value_t *value);

// The low 32 bits of an address, as the debug lines print it.
inline unsigned nexal_value__addr_bits(const void *p)
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}
