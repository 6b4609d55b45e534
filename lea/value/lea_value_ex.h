// LEA values that carry their own LEA value type: the values of collected
// log-file entries and of filter predicates built from LEA values. The
// value is held as a record field holds it (lea/client/lea_client.h); a
// text (types 14 and 18-23) and a UUID (type 24) belong to the value.
//
// Failing calls give -1 (or null), set nexal_errno (4 bad argument, 12 out
// of memory, -1 bad type) and write a debug line naming the call.
#pragma once

#include <cstdint>

#include "lea/client/lea_client.h"

struct lea_value_ex {
    lea_value_cell value;
    int32_t type; // LEA value type, 0 while empty
};

// A new empty value, or null.
lea_value_ex *lea_value_ex_create();
// Releases the content and the value; null is allowed.
void lea_value_ex_destroy(lea_value_ex *value);
// Releases only the content; the value is empty again.
void lea_value_ex_destroy_e(lea_value_ex *value);

// Replaces the content by one argument read by the type: an int whose low
// byte is kept for 6 and 7 and whose low 16 bits for 10, 11 and 17; a
// pointer to 16 bytes for 25; a const char * for 14 and 18-23 (copied; null
// is kept as "(null)"); a const nexal_uuid * for 24 (copied); an int for
// the others. Types 1 to 25.
int lea_value_ex_set(lea_value_ex *value, int type, ...);
// Copies the content out, by the value's type: a text takes (char *buffer,
// int size, int *needed) and stores the needed size (length + 1) always,
// copying only when the buffer holds it; a UUID takes (nexal_uuid *); the
// others take one pointer to a variable of their width (uint8_t, uint16_t,
// 16 bytes for 25, int32_t).
int lea_value_ex_get(const lea_value_ex *value, ...);

int lea_value_ex_get_type(const lea_value_ex *value, int *type);
// Overwrites the type word only.
int lea_value_ex_set_type(lea_value_ex *value, int type);
// A new value with its own copy of the content, or null.
lea_value_ex *lea_value_ex_duplicate(const lea_value_ex *value);
