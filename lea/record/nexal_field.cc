// Generic fields: their content, reference count and opaque word.
#include <cstdlib>

#include "lea/internal/lea_report.h"
#include "lea/record/nexal_record.h"

// The value is replaced only once its copy exists, so a failed call leaves
// the field as it was.
int nexalfield_set(nexalfield *field, int dict_id, int attr_id, const nexal_value_ex *value)
{
    if (!field) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexalfield_set: invalid field specified");
        return -1;
    }
    nexal_value_ex *copy = nexal_value_ex_duplicate(value);
    if (!copy) {
        // Only the line is written here; this function does not set nexal_errno on this path.
        lea__report("nexalfield_set: failed to duplicate string");
        return -1;
    }
    nexal_value_ex_destroy(field->value);
    field->value = copy;
    field->dict_id = dict_id;
    field->attr_id = attr_id;
    return 0;
}

int nexalfield_get(const nexalfield *field, int *dict_id, int *attr_id, int *status, nexal_value_ex **value)
{
    if (!field) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexalfield_get: specified field is NULL");
        return -1;
    }
    // The copy is made before any other out is written, so on failure dict_id, attr_id and status
    // are untouched while *value holds null.
    if (value && !(*value = nexal_value_ex_duplicate(field->value))) {
        lea__report("nexalfield_get: failed to duplicate value");
        return -1;
    }
    if (dict_id)
        *dict_id = field->dict_id;
    if (attr_id)
        *attr_id = field->attr_id;
    if (status)
        *status = field->status;
    return 0;
}

int nexalfield_add_ref(nexalfield *field)
{
    if (!field) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexalfield_add_ref: specified field is invalid");
        return -1;
    }
    field->refcount++;
    return 0;
}

void nexalfield_destroy(nexalfield *field)
{
    if (!field)
        return;
    // Above 1 the count only drops; at 1 or 0 the value and field are freed. A field from
    // nexalrecord_add_value starts at 0 and adding makes it 1, so the record frees it; a reusable
    // one goes from 1 to 2 and is left at 1 after the record.
    if (field->refcount > 1) {
        field->refcount--;
        return;
    }
    nexal_value_ex_destroy(field->value);
    free(field);
}

int nexalfield_opaque_set(nexalfield *field, void *opaque)
{
    if (!field) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexalfield_opaque_set: specified field is invalid");
        return -1;
    }
    // The word is only stored; destroy never frees it.
    field->opaque = opaque;
    return 0;
}

void *nexalfield_opaque_get(const nexalfield *field)
{
    if (!field) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexalfield_opaque_get: specified field is invalid");
        return nullptr;
    }
    return field->opaque;
}
