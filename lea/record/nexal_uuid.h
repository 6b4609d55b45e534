// UUIDs of the record and filter model: four 32-bit words. The text form
// is "<%08x,%08x,%08x,%08x>", 37 characters; the datagram form is a D item
// of count 4 with the words in order. The unspecified UUID is all zero.
// Failing calls give -1 (or null), set nexal_errno (4 bad argument, 12 out
// of memory, -1 bad form) and write a debug line naming the call.
#pragma once

#include <cstdint>

struct _NexalDatagram;

struct nexal_uuid {
    uint32_t words[4];
};

// Bytes the text form needs, its NUL included.
constexpr int NEXAL_UUID_TEXT_SIZE = 38;

nexal_uuid *nexal_uuid_create();
void nexal_uuid_destroy(nexal_uuid *uuid);
int nexal_uuid_set(nexal_uuid *uuid, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
int nexal_uuid_set_unspecified(nexal_uuid *uuid);
nexal_uuid *nexal_uuid_duplicate(const nexal_uuid *uuid);
// 1 when all four words are equal, 0 when not, -1 when either is null.
int nexal_uuid_equal(const nexal_uuid *a, const nexal_uuid *b);

// Writes the text form into buffer, which holds size bytes; a buffer
// smaller than NEXAL_UUID_TEXT_SIZE is refused and left untouched.
int nexal_uuid_to_string(const nexal_uuid *uuid, char *buffer, int size);
// Reads the four numbers of a text form; the UUID changes only on success.
int nexal_uuid_from_string(nexal_uuid *uuid, const char *text);

int nexal_uuid_serialize(const nexal_uuid *uuid, _NexalDatagram *dg);
// Reads a datagram form at the datagram's cursor; the UUID changes only
// when the item holds exactly four words.
int nexal_uuid_deserialize(nexal_uuid *uuid, _NexalDatagram *dg);
