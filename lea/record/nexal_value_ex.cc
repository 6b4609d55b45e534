// Virtual values: the calls records and filter predicates hold their
// values through.
#include <cstdlib>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/internal/lea_report.h"
#include "lea/record/internal/value_internal.h"

nexal_value_ex *nexal_value_ex_create()
{
    // calloc gives an empty value of type 0 that owns nothing.
    auto *value = static_cast<nexal_value_ex *>(calloc(1, sizeof(nexal_value_ex)));
    if (!value)
        lea__fail(NEXAL_ERR_MALLOC, "nexal_value_ex_create: failed to allocate memory");
    return value;
}

int nexal_value_ex_destroy_e(nexal_value_ex *value)
{
    // A virtual value is the same record as a plain one, so it is released the same way.
    return nexal_value_destroy_e(value);
}

void nexal_value_ex_destroy(nexal_value_ex *value)
{
    nexal_value_destroy(value);
}

int nexal_value_ex_set(nexal_value_ex *value, uint32_t type, intptr_t first, intptr_t second)
{
    if (!value) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_value_ex_set: invalid value specified");
        return -1;
    }
    // Types 0, 4, 5 and those above 39 are refused before the value is touched, so its old content
    // stays.
    if (type == 0 || type == 4 || type == 5 || type > NEXAL_VALUE_TYPE_MAX) {
        TD_DEBUG_LINE(0, "nexal_value_ex_set: invalid virtual type specified %d", static_cast<int>(type));
        nexal_set_errno(-1);
        return -1;
    }
    // A UUID is copied from the 16 bytes that first points to, so null is refused before the old
    // content is released.
    if (type == 39 && first == 0) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_value_ex_set: specified uuid is invalid");
        return -1;
    }
    // The old content is released before storing, so overwriting a text or block does not leak the
    // earlier allocation.
    nexal_value_destroy_e(value);
    // Blocks and IPv6 addresses have no virtual setter: the value takes the
    // type and stays without content.
    if (type == 22 || type == 38) {
        // This is reported yet returns 0, so callers see success for a value that has a type but
        // no content.
        lea__report("nexal_value_ex_set: these values cannot be set");
        value->type = type;
        return 0;
    }
    return nexal_value__store(value, type, first, second, "nexal_value_ex_set");
}

int nexal_value_ex_get_type(const nexal_value_ex *value, uint32_t *type)
{
    if (!value || !type) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_value_ex_get_type: bad parameters specified");
        return -1;
    }
    *type = value->type;
    return 0;
}

int nexal_value_ex_set_type(nexal_value_ex *value, uint32_t type)
{
    if (!value) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_value_ex_set_type: bad value specified");
        return -1;
    }
    // The cell is neither released nor converted, so the caller must keep the type consistent with
    // what the cell holds.
    value->type = type;
    return 0;
}

// A type other than the source's own would copy the cell by the wrong
// class, so it is refused like a null argument.
int nexal_value_ex_set_value(nexal_value_ex *destination, uint32_t type, const nexal_value_ex *source)
{
    if (!destination || !source || type != source->type) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_value_ex_set_value: bad value specified");
        return -1;
    }
    // Copying onto itself returns early, since releasing destination would free the source's text
    // first.
    if (destination == source)
        return 0;
    // Destination is emptied first, so a failed copy leaves it empty, not holding its earlier
    // content.
    nexal_value_destroy_e(destination);
    if (nexal_value__copy(destination, source) < 0) {
        lea__report("nexal_value_ex_set_value: failed to allocate memory");
        return -1;
    }
    return 0;
}

nexal_value_ex *nexal_value_ex_duplicate(const nexal_value_ex *value)
{
    if (!value) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_value_ex_duplicate: invalid value specified");
        return nullptr;
    }
    // The zeroed record has type 0, so the release inside nexal_value_ex_set_value finds nothing
    // to free.
    auto *copy = static_cast<nexal_value_ex *>(calloc(1, sizeof(nexal_value_ex)));
    if (!copy) {
        lea__fail(NEXAL_ERR_MALLOC, "nexal_value_ex_duplicate: failed to allocate memory");
        return nullptr;
    }
    // The value's own type is passed, so the type check in nexal_value_ex_set_value always passes
    // here.
    if (nexal_value_ex_set_value(copy, value->type, value) < 0) {
        lea__report("nexal_value_ex_duplicate: failed to duplicate value");
        free(copy);
        return nullptr;
    }
    return copy;
}
