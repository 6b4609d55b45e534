// Generic records: the protocol-neutral form of one log record, an ordered
// list of fields, each an attribute id with a virtual value, a dictionary
// id, a visibility status and a reference count. A hash finds the first
// field added for an attribute id.
//
// Field statuses:
//   0 shown   1 hidden for the current pass   2 shown for the current pass
//   3 hidden
// A record's visible count is the number of its fields whose status is 0
// or 2; those are the fields a record datagram carries.
//
// Failing calls set nexal_errno (4 bad argument, 12 out of memory, 16 a
// datagram overflow, 17 or -1 an inconsistent record) and write a debug
// line naming the call.
#pragma once

#include <cstdint>

#include "lea/record/nexal_value.h"

struct lst_t;
struct lst_node_t;
struct hv_hash;
struct _NexalSession;

struct nexalfield {
    nexal_value_ex *value; // owned
    int32_t attr_id;
    int32_t dict_id; // the dictionary that resolves the value; -1 for none
    int32_t status;
    void *opaque; // the caller's
    // A field added to a record is owned by it; a reusable field starts at 1
    // and so outlives the record. The field goes when its count drops from 1.
    // Plain: owned by the thread of the session's loop that builds or reads the record.
    int32_t refcount;
};

struct nexalrecord {
    lst_t *fields; // of nexalfield, in insertion order
    void *opaque;  // the caller's
    int32_t visible;
    hv_hash *lookup; // attribute id to the first field with that id
};

struct nexalrecord_field_iter {
    lst_node_t *node;
};

// Maps a generic value type to the value type written on the wire.
typedef int (*nexal_vt_mapping_t)(int generic_type);

nexalrecord *nexalrecord_create();
void nexalrecord_destroy(nexalrecord *record);
// Adds a field holding a copy of value.
int nexalrecord_add_value(nexalrecord *record, int dict_id, int attr_id, const nexal_value_ex *value);
int nexalrecord_add_field(nexalrecord *record, nexalfield *field);
int nexalrecord_get_field_count(const nexalrecord *record);
nexalfield *nexalrecord_table_field_get(const nexalrecord *record, int attr_id);

// A field that the caller keeps (count 1), holding a copy of value.
nexalfield *nexalfield_create_reusable(int dict_id, int attr_id, const nexal_value_ex *value);
int nexalfield_set(nexalfield *field, int dict_id, int attr_id, const nexal_value_ex *value);
// Each non-null out receives its item; the value as a new copy the caller
// releases.
int nexalfield_get(const nexalfield *field, int *dict_id, int *attr_id, int *status, nexal_value_ex **value);
int nexalfield_add_ref(nexalfield *field);
void nexalfield_destroy(nexalfield *field);

// Statuses. Only the field the hash holds for its attribute id can be read
// or changed through its record.
int nexalrecord_field_status_get(const nexalrecord *record, const nexalfield *field);
int nexalrecord_field_status_set(nexalrecord *record, nexalfield *field, int status);
// Ends a pass: 1 becomes 0 and 2 becomes 3.
int nexalrecord_status_reset(nexalrecord *record);

nexalrecord_field_iter *nexalrecord_field_iter_create(const nexalrecord *record);
// The field at the iterator, then one step on; null at the end.
nexalfield *nexalrecord_field_iter_get_next(nexalrecord_field_iter *iter);
void nexalrecord_field_iter_destroy(nexalrecord_field_iter *iter);

// The getters give null for a null record or field.
int nexalrecord_opaque_set(nexalrecord *record, void *opaque);
void *nexalrecord_opaque_get(const nexalrecord *record);
int nexalfield_opaque_set(nexalfield *field, void *opaque);
void *nexalfield_opaque_get(const nexalfield *field);

// Writes the record as a datagram of the given type (the visible count,
// the position, then each visible field) and sends it on the session. The
// mapping, when given, turns each value's generic type into the type
// written beside it.
int nexalrecord_send(nexalrecord *record, _NexalSession *session, int position, int dg_type,
                     nexal_vt_mapping_t mapping);
