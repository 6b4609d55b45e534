// Converting whole records between the LEA and the generic form.
#include <cstdlib>

#include "lea/adaptor/lea_filter_record.h"
#include "lea/adaptor/lea_filter_vt.h"
#include "lea/internal/lea_report.h"
#include "lea/record/nexal_record.h"
#include "lea/record/nexal_uuid.h"

// Only fields of status 0 and 2 are carried into a LEA record; fields of any other status are
// skipped.
static bool visible(const nexalfield *field)
{
    return field->status == 0 || field->status == 2;
}

// Value types 14 and 18 to 23 hold a text pointer and type 24 a UUID, and these are released with
// the field. The loop needs non-null fields, so a record whose field array failed to allocate can
// still be freed.
void lea_free_rec(lea_record_type *record)
{
    if (!record)
        return;
    for (int32_t i = 0; record->fields && i < record->count; ++i) {
        lea_record_field &field = record->fields[i];
        if (field.value_type == 14 || (field.value_type >= 18 && field.value_type <= 23))
            free(const_cast<char *>(field.value.text));
        else if (field.value_type == 24)
            nexal_uuid_destroy(const_cast<nexal_uuid *>(field.value.uuid));
    }
    free(record->fields);
    free(record);
}

// Works in two passes over the fields: one counts the visible fields, and the other fills an array
// of exactly that size. Example: statuses 0, 1, 2, 2, 3 give 3 fields.
int nexal_record_to_lea_client_record(const nexalrecord *record, lea_record_type **out)
{
    if (!record || !out) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_record_to_lea_client_record: passed parameters are invalid");
        return -1;
    }
    *out = nullptr;
    nexalrecord_field_iter *iter = nexalrecord_field_iter_create(record);
    if (!iter)
        return -1;
    int32_t count = 0;
    while (const nexalfield *field = nexalrecord_field_iter_get_next(iter))
        count += visible(field);
    nexalrecord_field_iter_destroy(iter);
    auto *converted = static_cast<lea_record_type *>(calloc(1, sizeof(lea_record_type)));
    if (!converted) {
        lea__fail(NEXAL_ERR_MALLOC,
                  "nexal_record_to_lea_client_record: cannot allocate memory for return value");
        return -1;
    }
    converted->fields = static_cast<lea_record_field *>(
        calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(lea_record_field)));
    iter = converted->fields ? nexalrecord_field_iter_create(record) : nullptr;
    if (!iter) {
        lea__fail(NEXAL_ERR_MALLOC,
                  "nexal_record_to_lea_client_record: cannot allocate memory for field array");
        lea_free_rec(converted);
        return -1;
    }
    while (const nexalfield *field = nexalrecord_field_iter_get_next(iter)) {
        if (!visible(field))
            continue;
        // count is the next free slot and grows only after a field is filled, so lea_free_rec on
        // failure sees only completed fields.
        lea_record_field &to = converted->fields[converted->count];
        int error = 0;
        to.value = lea_filter_value_nexal_to_lea(field->value, &error);
        if (error != 0) {
            nexalrecord_field_iter_destroy(iter);
            lea__fail(-1, "nexal_record_to_lea_client_record: lea_filter_value_nexal_to_lea failed");
            lea_free_rec(converted);
            return -1;
        }
        to.attr_id = field->attr_id;
        to.value_type = lea_filter_vt_nexal_to_lea(static_cast<int>(field->value->type));
        to.dict_id = field->dict_id;
        converted->count++;
    }
    nexalrecord_field_iter_destroy(iter);
    *out = converted;
    return 0;
}

// Unlike the opposite direction, every field is carried over whatever its status. One value object
// is refilled for each field and destroyed at the end.
int lea_client_record_to_nexal_record(const lea_record_type *record, nexalrecord **out)
{
    if (!record || !out) {
        lea__fail(NEXAL_ERR_NULL_ARG, "lea_client_record_to_nexal_record: invalid parameters specified");
        return -1;
    }
    *out = nullptr;
    // A null field array is rejected even when count is 0.
    if (!record->fields) {
        lea__fail(NEXAL_ERR_INFO, "lea_client_record_to_nexal_record: passed record's fields are invalid");
        return -1;
    }
    nexalrecord *converted = nexalrecord_create();
    nexal_value_ex *value = converted ? nexal_value_ex_create() : nullptr;
    if (!value) {
        lea__fail(NEXAL_ERR_MALLOC, "lea_client_record_to_nexal_record: cannot create");
        nexalrecord_destroy(converted);
        return -1;
    }
    // A failure in either the value conversion or the add is reported as NEXAL_ERR_MALLOC.
    for (int32_t i = 0; i < record->count; ++i) {
        const lea_record_field &field = record->fields[i];
        if (lea_filter_value_lea_to_nexal(&field.value, field.value_type, value) != 0 ||
            nexalrecord_add_value(converted, field.dict_id, field.attr_id, value) != 0) {
            lea__fail(NEXAL_ERR_MALLOC, "lea_client_record_to_nexal_record: failed to add value to record");
            nexal_value_ex_destroy(value);
            nexalrecord_destroy(converted);
            return -1;
        }
    }
    nexal_value_ex_destroy(value);
    *out = converted;
    return 0;
}
