// Calls shared by the sources of the generic values: the storage class of
// each type code and the steps that fill, copy and empty a cell.
#pragma once

#include <cstdint>

#include "lea/record/nexal_value.h"
#include "lea/record/nexal_value_types.h"

struct _NexalDatagram;

// The class of a type code; none for 0 and codes above 39.
inline nexal_value_class nexal_value__class(uint32_t type)
{
    return nexal_value_type(type).kind;
}

// Appends the content of a cell as the item of a letter of the type table
// (d a h p c L s b B C U): 0, or -1 when the datagram has no room.
int nexal_value__write_item(_NexalDatagram *dg, const nexal_value_cell &cell, char item);

// Copies a fixed-size content, a text's pointer or a block's pointer out of
// the cell into destination, by the class's width.
void nexal_value__copy_out(const nexal_value_cell &cell, nexal_value_class kind, void *destination);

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
