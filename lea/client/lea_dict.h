// Dictionaries of a LEA client session and the texts of field values.
//
// The server sends dictionaries at the start of a session. Dictionary 0
// holds the attribute names, its entry index being the attribute id; the
// others give the texts of values. A dictionary's type is the LEA value
// type of its entries' values, and says how a value is looked up:
//   1, 2, 3, 5   the value is the index of the entry
//   4            minus the value is the index
//   6            the value's low byte is the index
//   8, 9         the entry whose 32-bit value equals it (never 0)
//   10, 11       the entry whose port equals it; port 0 is "Unknown"
//   15           the value is a bit mask: the first set bit whose entry
//                has a text
//   others       no look-up
// On the wire an entry is an s text, then its value: d for types 1-5, 9 and
// 15, c for 6, a for 8, p for 10 and 11, nothing for the others.
//
// Texts handed out by lea_resolve_field (and the "Unknown" of a port) live
// in the session's text buffer until the next call on the same session;
// texts of dictionary entries live as long as their dictionary.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lea/client/lea_client.h"

struct _NexalSession;
struct _NexalDatagram;

// Bytes of a session's text buffer, its NUL included.
constexpr int LEA_TEXT_BUFFER_SIZE = 16384;

struct lea_dict_entry {
    char *text; // owned, never null
    lea_value_cell value;
};

struct lea_dict {
    int32_t id;
    int32_t type;
    int32_t count;
    int32_t hash; // 1: look-ups go through hashes
    lea_dict_entry *entries;
};

struct lea_dict_iter {
    int32_t position;
    _NexalSession *session;
    int32_t dict_id;
};

// Decodes a dictionary datagram into a new dictionary, or null when the
// body is malformed or memory runs out.
lea_dict *lea_dg2dict(_NexalDatagram *dg, _NexalSession *session);
// Stores a decoded dictionary in the session, replacing one of the same
// id; 0 when stored, -1 when not (the dictionary is then freed).
int lea_get_dict(_NexalSession *session, lea_dict *dict);
// Frees a dictionary that is not stored; null allowed.
void lea_dict_destroy(lea_dict *dict);
// Releases every dictionary of the session with its hashes, then the
// log-file descriptor.
void lea_free_dict_and_hash(_NexalSession *session);

// The name of an attribute in dictionary 0, or null.
const char *lea_attr_name(_NexalSession *session, int attr_id);
// A number that stands for the session's attribute names as they are now:
// never the same for two different dictionaries 0 of any session of the
// process, so a caller that kept names under one stamp may keep using them
// while the stamp stays. 0 when the session has no dictionary 0.
uint64_t lea_attr_names_stamp(_NexalSession *session);
// The text of a field's value, in the session's text buffer; null for the
// types that have no text form (0, 18-23 and above 25).
const char *lea_resolve_field(_NexalSession *session, lea_record_field field);
// lea_resolve_field that also gives the text's length without its NUL (0
// with no text), for callers that copy the text and need not count it. A
// text value (type 14) is given in place: the field's own text, valid as
// long as the field, of which only the first length bytes count.
const char *lea_resolve_field_sized(_NexalSession *session, const lea_record_field &field, size_t *length);
// The text a dictionary gives a value, or null.
const char *lea_dictionary_lookup(_NexalSession *session, const lea_value_cell *value, int dict_id);
// 1 and the value of the entry with exactly that text, or -1.
int lea_reverse_dictionary_lookup(_NexalSession *session, int dict_id, const char *text,
                                  lea_value_cell *value);

// Walks a dictionary's entries from start (at least 0); null when the
// dictionary is missing or start is past its end.
lea_dict_iter *lea_dict_iter_create(_NexalSession *session, int dict_id, int start);
// The entry at the iterator, then one step on; null at the end.
const lea_dict_entry *lea_dict_iter_next(lea_dict_iter *iter);
void lea_dict_iter_destroy(lea_dict_iter *iter);

// For a zero mask -1; otherwise the position p of its lowest set bit, and
// the mask becomes what it held shifted right by p + 1, so that the next
// call gives the gap to the following set bit.
int get_index_of_mask(uint32_t *mask);
