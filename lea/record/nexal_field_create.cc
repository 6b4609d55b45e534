// Making fields: one owned by a record, or a reusable one the caller keeps.
#include <cstdlib>

#include "lea/internal/lea_report.h"
#include "lea/record/nexal_record.h"

// A shown field holding a copy of value, with the given reference count.
static nexalfield *nexalfield_create_e(int dict_id, int attr_id, const nexal_value_ex *value, int refcount)
{
    auto *field = static_cast<nexalfield *>(calloc(1, sizeof(nexalfield)));
    if (field && !(field->value = nexal_value_ex_duplicate(value))) {
        free(field);
        field = nullptr;
    }
    if (!field) {
        lea__fail(NEXAL_ERR_MALLOC, "nexalfield_create_e: failed to allocate memory for field");
        return nullptr;
    }
    field->dict_id = dict_id;
    field->attr_id = attr_id;
    field->refcount = refcount;
    return field;
}

int nexalrecord_add_value(nexalrecord *record, int dict_id, int attr_id, const nexal_value_ex *value)
{
    nexalfield *field = nexalfield_create_e(dict_id, attr_id, value, 0);
    if (!field) {
        lea__fail(NEXAL_ERR_MALLOC, "nexalrecord_add_value: failed to create a field");
        return -1;
    }
    if (nexalrecord_add_field(record, field) < 0) {
        nexalfield_destroy(field);
        return -1;
    }
    return 0;
}

nexalfield *nexalfield_create_reusable(int dict_id, int attr_id, const nexal_value_ex *value)
{
    return nexalfield_create_e(dict_id, attr_id, value, 1);
}
