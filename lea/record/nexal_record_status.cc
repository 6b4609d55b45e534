// Field statuses within a record and the visible count that follows them.
#include "lea/internal/lea_report.h"
#include "lea/record/nexal_record.h"

// Statuses 0 and 2 count as visible, 1 and 3 as hidden; record->visible tracks how many fields are
// visible.
static bool is_visible(int status)
{
    return status == 0 || status == 2;
}

static bool is_status(int status)
{
    return status >= 0 && status <= 3;
}

// Whether the field is the one the record's hash finds for its attribute
// id; errno 17 when not.
static bool held_by(const nexalrecord *record, const nexalfield *field)
{
    // The lookup is by attr_id and the match is by pointer, so an equal copy of a held field still
    // fails.
    if (nexalrecord_table_field_get(record, field->attr_id) == field)
        return true;
    lea__fail(NEXAL_ERR_INFO,
              "nexalrecord_field_status_get: the specified field is not inside the specified record");
    return false;
}

int nexalrecord_field_status_get(const nexalrecord *record, const nexalfield *field)
{
    if (!record || !field) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexalrecord_field_status_get: specified parameters are invalid");
        return -1;
    }
    // This is the same check as held_by, but it fails with code -1 instead of NEXAL_ERR_INFO.
    if (nexalrecord_table_field_get(record, field->attr_id) != field) {
        lea__fail(-1, "nexalrecord_field_status_get: the specified field is not inside the specified record");
        return -1;
    }
    return field->status;
}

// Statuses outside 0-3 are refused, so that the visible count always
// equals the number of fields whose status is 0 or 2.
int nexalrecord_field_status_set(nexalrecord *record, nexalfield *field, int status)
{
    if (!record || !field) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexalrecord_field_status_set: specified parameters are invalid");
        return -1;
    }
    if (!held_by(record, field))
        return -1;
    // Setting the status a field already has returns 0 before the range check, so a repeated
    // status outside 0-3 is not refused.
    if (status == field->status)
        return 0;
    if (!is_status(status) || !is_status(field->status)) {
        lea__fail(NEXAL_ERR_NULL_ARG,
                  "nexalrecord_field_status_set: invalid new status specified; not changing");
        return -1;
    }
    // visible changes only when a field crosses between the visible and hidden pairs. For example,
    // 0 to 3 lowers it by one, while 0 to 2 or 1 to 3 leaves it unchanged.
    if (is_visible(field->status) && !is_visible(status))
        record->visible--;
    else if (!is_visible(field->status) && is_visible(status))
        record->visible++;
    field->status = status;
    return 0;
}

int nexalrecord_status_reset(nexalrecord *record)
{
    if (!record) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexalrecord_status_reset: specified record is invalid");
        return -1;
    }
    nexalrecord_field_iter *iter = nexalrecord_field_iter_create(record);
    if (!iter) {
        lea__report("nexalrecord_status_reset: failed to create iterator");
        return -1;
    }
    // The count is rebuilt from the fields rather than adjusted, so whatever visible held before
    // is replaced.
    int shown = 0;
    while (nexalfield *field = nexalrecord_field_iter_get_next(iter)) {
        // The reset maps 1 to 0 and 2 to 3, and leaves 0 and 3 unchanged. No field holds 2
        // afterwards, so counting status 0 alone matches is_visible for statuses 0-3.
        if (field->status == 1)
            field->status = 0;
        else if (field->status == 2)
            field->status = 3;
        if (field->status == 0)
            shown++;
    }
    // If the iterator cannot be created, the function returns early, leaving every status and
    // visible unchanged.
    nexalrecord_field_iter_destroy(iter);
    record->visible = shown;
    return 0;
}
