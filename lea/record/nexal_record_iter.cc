// Walking a record's fields in insertion order.
#include <cstdlib>

#include "base/container/lst.h"
#include "lea/internal/lea_report.h"
#include "lea/record/nexal_record.h"

nexalrecord_field_iter *nexalrecord_field_iter_create(const nexalrecord *record)
{
    auto *iter = static_cast<nexalrecord_field_iter *>(malloc(sizeof(nexalrecord_field_iter)));
    if (!iter) {
        lea__fail(NEXAL_ERR_MALLOC, "nexalrecord_field_iter_create: unable to allocate memory for iterator");
        return nullptr;
    }
    // A null record gives an iterator already at the end; the iterator holds only a node, not a
    // reference, so the record must outlive it.
    iter->node = record ? lst_first(record->fields) : nullptr;
    return iter;
}

nexalfield *nexalrecord_field_iter_get_next(nexalrecord_field_iter *iter)
{
    if (!iter) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexalrecord_field_iter_get_next: specified iterator is invalid");
        return nullptr;
    }
    if (!iter->node)
        return nullptr;
    auto *field = static_cast<nexalfield *>(lst_data(iter->node));
    // Advances after taking the field; once past the last node, node stays null and later calls
    // keep returning null.
    iter->node = lst_next(iter->node);
    return field;
}

void nexalrecord_field_iter_destroy(nexalrecord_field_iter *iter)
{
    // Unlike nexalrecord_destroy, a null iterator is reported as a bad argument rather than
    // ignored.
    if (!iter) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexalrecord_field_iter_destroy: specified iterator is invalid");
        return;
    }
    free(iter);
}
