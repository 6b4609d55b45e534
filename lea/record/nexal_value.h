// Generic values: the typed scalar of the record and filter model. A value
// is a 16-byte cell and a type code from 0 (empty) to 39:
//
//   code      holds                               plain set  virtual set  datagram item
//   0         nothing                             refused    refused      none
//   1         32-bit signed                       word       word         d
//   2         IPv4 address, network order         word       word         a
//   3         16-bit                              16-bit     16-bit       h
//   4         16-bit                              16-bit     refused      refused
//   5         32-bit                              word       refused      refused
//   6-9       32-bit                              word       word         d
//   10, 11    byte                                byte       byte         c
//   12, 13    16-bit port, network order          16-bit     16-bit       h
//   14-16     32-bit                              word       word         d
//   17        text                                copy       copy         s
//   18, 19    32-bit                              word       word         d
//   20        16-bit signed                       16-bit     16-bit       h
//   21        16-bit unsigned                     16-bit     16-bit       h
//   22        byte block                          copy       type only    b
//   23        32-bit                              word       word         d
//   24, 25    unsigned byte, signed byte          byte       byte         c
//   26, 27    16-bit unsigned, 16-bit signed      16-bit     16-bit       h
//   28, 29    32-bit unsigned, 32-bit signed      word       word         d
//   30, 31    64-bit unsigned, 64-bit signed      64-bit     64-bit       L
//   32-37     text                                copy       copy         s
//   38        IPv6 address, 16 bytes              16 bytes   type only    b of 16 bytes
//   39        UUID, 16 bytes                      16 bytes   16 bytes     UUID form
//
// nexal_value_t and nexal_value_ex are the same record: the first name is
// used by the plain calls and the datagram form, the second by the virtual
// calls that records and filter predicates use. Texts and blocks are owned
// by the value. Failing calls set nexal_errno (4 bad argument, 12 out of
// memory, -1 bad type) and write a debug line naming the call.
#pragma once

#include <cstdint>

struct _NexalDatagram;

constexpr uint32_t NEXAL_VALUE_TYPE_MAX = 39;

union nexal_value_cell {
    uint32_t word; // 32-bit codes, the IPv4 address as held
    uint16_t half; // 16-bit codes, ports as held
    uint8_t byte;  // byte codes
    uint64_t wide; // 64-bit codes, host order
    char *text;    // owned NUL-terminated text, or null
    struct {
        char *data; // owned copy, or null
        int32_t length;
    } block;
    unsigned char bytes[16]; // IPv6 address or UUID, inline
};
static_assert(sizeof(nexal_value_cell) == 16, "a value cell is 16 bytes");

struct nexal_value_t {
    nexal_value_cell value;
    uint32_t type;
};
using nexal_value_ex = nexal_value_t;

// Plain values. nexal_value_set stores by the plain column: 16-bit codes
// and bytes take the low part of first; words take first; 64-bit codes take
// first as the low and second as the high word; texts are copied from the
// text first points to; a block takes first as its length and second as the
// bytes; 38 and 39 copy 16 bytes from first.
nexal_value_t *nexal_value_create();
int nexal_value_set(nexal_value_t *value, uint32_t type, intptr_t first, intptr_t second);
int nexal_value_int_set(nexal_value_t *value, int32_t v);
int nexal_value_string_set(nexal_value_t *value, const char *text);
int nexal_value_short_set(nexal_value_t *value, int16_t v);
int nexal_value_ushort_set(nexal_value_t *value, uint16_t v);
int nexal_value_ui8_set(nexal_value_t *value, uint8_t v);
int nexal_value_uchar_set(nexal_value_t *value, unsigned char v);
int nexal_value_i8_set(nexal_value_t *value, int8_t v);
int nexal_value_char_set(nexal_value_t *value, char v);
int nexal_value_ui16_set(nexal_value_t *value, uint16_t v);
int nexal_value_i16_set(nexal_value_t *value, int16_t v);
int nexal_value_ui32_set(nexal_value_t *value, uint32_t v);
int nexal_value_ulong_set(nexal_value_t *value, uint32_t v);
int nexal_value_i32_set(nexal_value_t *value, int32_t v);
int nexal_value_long_set(nexal_value_t *value, int32_t v);
int nexal_value_ui64_set(nexal_value_t *value, uint64_t v);
int nexal_value_i64_set(nexal_value_t *value, int64_t v);
int nexal_value_ipv6_set(nexal_value_t *value, const void *address16);

// Copies the content into destination by its width (a text as its pointer,
// a block as its pointer with the length into length, 38 and 39 as 16
// bytes). The typed getters are the same call under other names: none of
// them checks the type.
int nexal_value_get(const nexal_value_t *value, void *destination, int *length);
int nexal_value_string_get(const nexal_value_t *value, void *destination, int *length);
int nexal_value_ipv6_get(const nexal_value_t *value, void *destination, int *length);
int nexal_value_i64_get(const nexal_value_t *value, void *destination, int *length);
int nexal_value_ui64_get(const nexal_value_t *value, void *destination, int *length);
int nexal_value_i32_get(const nexal_value_t *value, void *destination, int *length);
int nexal_value_ui32_get(const nexal_value_t *value, void *destination, int *length);
int nexal_value_i16_get(const nexal_value_t *value, void *destination, int *length);
int nexal_value_i8_get(const nexal_value_t *value, void *destination, int *length);
int nexal_value_ui8_get(const nexal_value_t *value, void *destination, int *length);
int nexal_value_long_get(const nexal_value_t *value, void *destination, int *length);
int nexal_value_ulong_get(const nexal_value_t *value, void *destination, int *length);
int nexal_value_char_get(const nexal_value_t *value, void *destination, int *length);
int nexal_value_uchar_get(const nexal_value_t *value, void *destination, int *length);
int nexal_value_short_get(const nexal_value_t *value, void *destination, int *length);
int nexal_value_ushort_get(const nexal_value_t *value, void *destination, int *length);
int nexal_value_ui16_get(const nexal_value_t *value, void *destination, int *length);
int nexal_value_int_get(const nexal_value_t *value, void *destination, int *length);

// The type; 0 for null.
int nexal_value_get_type(const nexal_value_t *value);
// Makes destination an independent copy of source (texts and blocks copied).
int nexal_value_copy(nexal_value_t *destination, const nexal_value_t *source);
nexal_value_t *nexal_value_dup(const nexal_value_t *value);
nexal_value_t *nexal_value_duplicate(const nexal_value_t *value);
// Releases the content and empties the value; the _e form keeps the record.
int nexal_value_destroy_e(nexal_value_t *value);
void nexal_value_destroy(nexal_value_t *value);
void nexal_value_dest(nexal_value_t *value);

// The datagram form: a d item with the type, then the item of the table
// above. nexal_value_size gives the bytes nexal_value_serialize appends.
// nexal_value_deserialize reads one form at the datagram's cursor into a
// new value, or gives null.
int nexal_value_size(const nexal_value_t *value);
int nexal_value_serialize(_NexalDatagram *dg, const nexal_value_t *value);
nexal_value_t *nexal_value_deserialize(_NexalDatagram *dg);

// Virtual values. nexal_value_ex_set stores by the virtual column (22 and
// 38 take the type and no content); its arguments are read as by
// nexal_value_set, a UUID from the 16 bytes first points to.
nexal_value_ex *nexal_value_ex_create();
int nexal_value_ex_destroy_e(nexal_value_ex *value);
void nexal_value_ex_destroy(nexal_value_ex *value);
int nexal_value_ex_set(nexal_value_ex *value, uint32_t type, intptr_t first, intptr_t second);
// After the value, by type: a text takes (char *buffer, int size, int
// *needed) and copies only when the buffer holds the needed length + 1,
// storing that need either way; a UUID takes (nexal_uuid *); every other
// type takes one destination of its width.
int nexal_value_ex_get(const nexal_value_ex *value, ...);
int nexal_value_ex_get_type(const nexal_value_ex *value, uint32_t *type);
int nexal_value_ex_set_type(nexal_value_ex *value, uint32_t type);
// Makes destination an independent copy of source; type must be the
// source's own.
int nexal_value_ex_set_value(nexal_value_ex *destination, uint32_t type, const nexal_value_ex *source);
nexal_value_ex *nexal_value_ex_duplicate(const nexal_value_ex *value);
