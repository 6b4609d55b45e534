// Generic records: creation, release, adding fields and finding them.
#include <cstdint>
#include <cstdlib>

#include "base/container/hash.h"
#include "base/container/lst.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/internal/lea_report.h"
#include "lea/record/nexal_record.h"

// The hash's element: the field it finds for an attribute id.
struct field_entry {
    // The entry takes no reference; the fields list holds the field's reference.
    nexalfield *field;
};

// The hash's element destructor frees only the entry, never its field, which the list owns.
static void free_entry(void *entry)
{
    free(entry);
}

static void destroy_field_element(void *field)
{
    nexalfield_destroy(static_cast<nexalfield *>(field));
}

// The same test that nexalrecord__fill_dg applies when picking the fields it writes, so the
// visible count matches what a datagram carries.
static bool is_visible(int status)
{
    return status == 0 || status == 2;
}

nexalrecord *nexalrecord_create()
{
    auto *record = static_cast<nexalrecord *>(calloc(1, sizeof(nexalrecord)));
    if (!record) {
        lea__fail(NEXAL_ERR_MALLOC, "nexalrecord_create: failed to allocate memory for record");
        return nullptr;
    }
    record->lookup =
        _hash_create_with_destr(100, nullptr, nullptr, free_entry, nullptr, 0, "nexal_log", __LINE__);
    if (!record->lookup) {
        lea__fail(NEXAL_ERR_MALLOC, "nexalrecord_create: failed to create lookup hash");
        free(record);
        return nullptr;
    }
    record->fields = lst_create_destr(destroy_field_element);
    if (!record->fields) {
        lea__fail(NEXAL_ERR_MALLOC, "nexalrecord_create: failed to create field list");
        // On a list failure the hash already made is destroyed before the record goes.
        hash_destroy(record->lookup);
        free(record);
        return nullptr;
    }
    return record;
}

void nexalrecord_destroy(nexalrecord *record)
{
    if (!record)
        return;
    // The list goes first, dropping each field's reference through nexalfield_destroy; the hash
    // then frees its entries without touching the fields.
    lst_destroy(record->fields);
    hash_destroy(record->lookup);
    free(record);
}

// Appends the field and counts it; false (errno 12) when the list cannot
// take it.
static bool append_field(nexalrecord *record, nexalfield *field)
{
    if (!lst_insert_at_end(record->fields, field)) {
        lea__fail(NEXAL_ERR_MALLOC, "nexalrecord_add_field: failed to insert field to fields list");
        return false;
    }
    // The reference and visible count change only after the insert succeeds, so a failed append
    // leaves field and record unchanged.
    field->refcount++;
    if (is_visible(field->status))
        record->visible++;
    return true;
}

// Takes back the last field appended, for a hash insertion that failed.
static void unappend_field(nexalrecord *record, nexalfield *field)
{
    // The field just appended is the last element, so removing at the end takes it back; the
    // removed pointer is not used.
    void *last = nullptr;
    lst_remove_at_end(record->fields, &last);
    // Reverts both counts so a failed add leaves field and record as they were.
    field->refcount--;
    if (is_visible(field->status))
        record->visible--;
}

// A second field with the same attribute id stays in the list, counted
// and sent, but the hash keeps finding the first. A field whose status is
// hidden is not counted, so that the visible count always matches the
// fields a record datagram carries.
int nexalrecord_add_field(nexalrecord *record, nexalfield *field)
{
    if (!record || !field) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexalrecord_add_field: invalid parameters are incorrect");
        return -1;
    }
    if (!record->fields || !record->lookup) {
        lea__fail(-1, "nexalrecord_add_field: invalid lookup information found in record");
        return -1;
    }
    auto *held = static_cast<field_entry *>(hash_lookup(record->lookup, hash_int_key(field->attr_id)));
    if (held) {
        // The duplicate path appends and counts the field but makes no entry; it returns 0 both
        // when the hash already holds this same field and when it holds another.
        if (!append_field(record, field))
            return -1;
        if (held->field == field)
            TD_DEBUG_LINE(
                0,
                "nexalrecord_add_field: field with attribute %d already exists in hash, but is the same "
                "like the one inserted",
                field->attr_id);
        else
            TD_DEBUG_LINE(
                0,
                "nexalrecord_add_field: field with attribute %d already exists in hash; not inserting "
                "again",
                field->attr_id);
        return 0;
    }
    // The entry is allocated before the append, so a failed malloc leaves the record unchanged.
    auto *entry = static_cast<field_entry *>(malloc(sizeof(field_entry)));
    if (!entry) {
        lea__fail(NEXAL_ERR_MALLOC, "nexalrcord_add_field: failed to allocate memory for hash entry");
        return -1;
    }
    entry->field = field;
    if (!append_field(record, field)) {
        free(entry);
        return -1;
    }
    // hash_insert reports failure as 0; the append is then undone and the entry freed.
    if (hash_insert(record->lookup, hash_int_key(field->attr_id), entry) == 0) {
        lea__fail(NEXAL_ERR_MALLOC, "nexalrecord_add_field: failed to insert field to hash");
        unappend_field(record, field);
        free(entry);
        return -1;
    }
    return 0;
}

int nexalrecord_get_field_count(const nexalrecord *record)
{
    if (!record) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexalrecord_get_field_count: invalid parameter");
        return -1;
    }
    // The count kept by append_field and unappend_field, not the length of the list.
    return record->visible;
}

nexalfield *nexalrecord_table_field_get(const nexalrecord *record, int attr_id)
{
    if (!record || !record->lookup) {
        // A null record also lands here and reports errno -1, not a bad argument.
        lea__fail(-1, "nexalrecord_table_field_get: the specified record's hash is invalid");
        return nullptr;
    }
    auto *entry = static_cast<field_entry *>(hash_lookup(record->lookup, hash_int_key(attr_id)));
    // Null when no field has this id; with duplicates, always the first field added.
    return entry ? entry->field : nullptr;
}

int nexalrecord_opaque_set(nexalrecord *record, void *opaque)
{
    if (!record) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexalrecord_opaque_set: specified record is invalid");
        return -1;
    }
    record->opaque = opaque;
    return 0;
}

void *nexalrecord_opaque_get(const nexalrecord *record)
{
    if (!record) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexalrecord_opaque_get: specified record is invalid");
        return nullptr;
    }
    return record->opaque;
}
