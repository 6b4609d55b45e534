// The body of a record datagram. Ports go as held (network order) and the
// UUID in its own datagram form; types with no place in a record datagram
// fail the record.
#include "lea/internal/lea_report.h"
#include "lea/record/internal/record_dg.h"
#include "lea/record/internal/value_internal.h"
#include "session/codec/dg.h"

// Appends the value item of a field by its generic type: 0 written, -1 a
// failed append, 1 a type without item.
static int add_value_item(_NexalDatagram *dg, const nexal_value_ex *value)
{
    char item = nexal_value_type(value->type).record_item;
    if (item == '\0')
        return 1;
    return nexal_value__write_item(dg, value->value, item);
}

static int nexalfield_add_field_to_dg(_NexalDatagram *dg, const nexalfield *field, nexal_vt_mapping_t mapping)
{
    int type = static_cast<int>(field->value->type);
    int written_type = mapping ? mapping(type) : type;
    int rc = dg_printf(dg, "ddd", field->attr_id, written_type, field->dict_id);
    if (rc == 0)
        rc = add_value_item(dg, field->value);
    if (rc == 1) {
        lea__report("nexalfield_add_field_to_dg: unknown value type");
        return -1;
    }
    if (rc < 0) {
        lea__fail(NEXAL_ERR_DG_SHORT_WRITE, "nexalfield_add_field_to_dg: unable to add field to datagram");
        return -1;
    }
    return 0;
}

int nexalrecord__fill_dg(_NexalDatagram *dg, const nexalrecord *record, int position,
                         nexal_vt_mapping_t mapping)
{
    bool failed = dg_printf(dg, "dd", record->visible, position) < 0;
    nexalrecord_field_iter *iter = nexalrecord_field_iter_create(record);
    if (!iter)
        return -1;
    while (const nexalfield *field = nexalrecord_field_iter_get_next(iter))
        if ((field->status == 0 || field->status == 2) && nexalfield_add_field_to_dg(dg, field, mapping) < 0)
            failed = true;
    nexalrecord_field_iter_destroy(iter);
    if (failed) {
        nexal_set_errno(NEXAL_ERR_DG_SHORT_WRITE);
        return -1;
    }
    return 0;
}
