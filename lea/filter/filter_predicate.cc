// Predicates: creation with their operands by type, references and release.
#include <cstdlib>
#include <cstring>

#include "lea/filter/nexal_filter.h"
#include "lea/internal/lea_report.h"

static bool has_single_value(int type)
{
    // Types 0, 3 to 6 and 9 keep one value in first.value. Type 9 keeps its substring as a type 17
    // value.
    return type == 0 || (type >= 3 && type <= 6) || type == 9;
}

// Frees the operands of a known type; a set may be partly filled.
static void release_operands(nexal_filter_predicate *predicate)
{
    // Types 2, 8 and 10 own no values. Type 8 holds plain words.
    if (has_single_value(predicate->type)) {
        nexal_value_ex_destroy(predicate->first.value);
    } else if (predicate->type == 7) {
        nexal_value_ex_destroy(predicate->first.value);
        nexal_value_ex_destroy(predicate->second.value);
    } else if (predicate->type == 1 && predicate->second.values) {
        for (int i = 0; i < predicate->first.count; ++i)
            nexal_value_ex_destroy(predicate->second.values[i]);
        free(predicate->second.values);
    }
}

static void release_predicate(nexal_filter_predicate *predicate)
{
    release_operands(predicate);
    // The name may be null when strdup failed or no name was given.
    free(predicate->attr_name);
    free(predicate);
}

// Puts a copy of value into *slot and marks the predicate when the copy's
// type is one a value resolver may replace (32 to 36).
static bool take_value(nexal_filter_predicate *predicate, nexal_value_ex **slot, const nexal_value_ex *value,
                       const char *copy_line, const char *type_line)
{
    if (!(*slot = nexal_value_ex_duplicate(value))) {
        lea__fail(NEXAL_ERR_MALLOC, copy_line);
        return false;
    }
    uint32_t type;
    // On this failure the copy stays in the slot, so release_predicate frees it.
    if (nexal_value_ex_get_type(*slot, &type) < 0) {
        lea__report(type_line);
        return false;
    }
    // Any single value of type 32 to 36 marks the whole predicate, including a set that has one
    // such value.
    if (type >= 32 && type <= 36)
        predicate->values_unresolved = 1;
    return true;
}

static bool take_set(nexal_filter_predicate *predicate, va_list ap)
{
    // The count comes first, then the array, which is the order nexal_dg2predicate passes them.
    int count = va_arg(ap, int);
    nexal_value_ex *const *values = va_arg(ap, nexal_value_ex *const *);
    // A count of zero with a null array is allowed.
    if (count < 0 || (count > 0 && !values)) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_predicate_create_e: invalid set specified");
        return false;
    }
    // At least one zeroed slot is allocated, so the array is non-null and a partial fill can be
    // released.
    predicate->second.values = static_cast<nexal_value_ex **>(
        calloc(count > 0 ? static_cast<size_t>(count) : 1, sizeof(nexal_value_ex *)));
    if (!predicate->second.values) {
        lea__fail(NEXAL_ERR_MALLOC, "nexal_filter_predicate_create_e: failed to allocate memory for set");
        return false;
    }
    // The count is set before the copies so that release frees those made so far. The rest are
    // null.
    predicate->first.count = count;
    for (int i = 0; i < count; ++i)
        if (!take_value(predicate, &predicate->second.values[i], values[i],
                        "nexal_filter_predicate_create_e: failed to duplicate set array",
                        "nexal_filter_predicate_create_e: failed to get set value's type"))
            return false;
    return true;
}

static bool take_substring(nexal_filter_predicate *predicate, va_list ap)
{
    const char *text = va_arg(ap, const char *);
    // A null text is logged and replaced with an empty string instead of failing the creation.
    if (!text) {
        lea__report("nexal_filter_predicate_create_e: string parameter is NULL");
        text = "";
    }
    if (!(predicate->first.value = nexal_value_ex_create())) {
        lea__fail(NEXAL_ERR_MALLOC, "nexal_filter_predicate_create_e: failed to create string value");
        return false;
    }
    if (nexal_value_ex_set(predicate->first.value, 17, reinterpret_cast<intptr_t>(text), 0) < 0) {
        lea__fail(NEXAL_ERR_MALLOC, "nexal_filter_predicate_create_e: failed to set string field");
        return false;
    }
    return true;
}

static bool take_operands(nexal_filter_predicate *predicate, va_list ap)
{
    switch (predicate->type) {
    case 1:
        return take_set(predicate, ap);
    case 2:
    case 10:
        return true;
    case 7: {
        const auto *low = va_arg(ap, const nexal_value_ex *);
        const auto *high = va_arg(ap, const nexal_value_ex *);
        const char *line = "nexal_filter_predicate_create_e: failed to get value types";
        return take_value(predicate, &predicate->first.value, low, line, line) &&
               take_value(predicate, &predicate->second.value, high, line, line);
    }
    case 8:
        // Both words are read as uint32_t, in the order address then mask.
        predicate->first.word = va_arg(ap, uint32_t);
        predicate->second.word = va_arg(ap, uint32_t);
        return true;
    case 9:
        return take_substring(predicate, ap);
    default:
        return take_value(predicate, &predicate->first.value, va_arg(ap, const nexal_value_ex *),
                          "nexal_filter_predicate_create_e: failed to create single value",
                          "nexal_filter_predicate_create_e: failed to get single value's type");
    }
}

nexal_filter_predicate *nexal_filter_predicate_create_e(const char *attr_name, int dict_id, int negation,
                                                        int type, va_list ap)
{
    // The type is checked before allocation, so an unknown type allocates nothing.
    if (type < 0 || type > 10) {
        lea__fail(-1, "nexal _filter_pred_create_e: unknown predicate type specified");
        return nullptr;
    }
    // calloc leaves every operand pointer null, so release_predicate is valid after a failure at
    // any step.
    auto *predicate = static_cast<nexal_filter_predicate *>(calloc(1, sizeof(nexal_filter_predicate)));
    if (!predicate) {
        lea__fail(NEXAL_ERR_MALLOC,
                  "nexal_filter_predicate_create_e: unable to allocate memory for predicate");
        return nullptr;
    }
    predicate->type = type;
    if (!attr_name || !(predicate->attr_name = strdup(attr_name))) {
        // A null name is reported as a null argument, and a failed strdup as an allocation
        // failure.
        lea__fail(attr_name ? NEXAL_ERR_MALLOC : NEXAL_ERR_NULL_ARG,
                  "nexal_filter_predicate_create_e: failed to copy attribute name");
        release_predicate(predicate);
        return nullptr;
    }
    if (!take_operands(predicate, ap)) {
        release_predicate(predicate);
        return nullptr;
    }
    // These fields are set only after every operand has been taken. The single reference belongs
    // to the caller.
    predicate->attr_id = -1;
    predicate->dict_id = dict_id;
    predicate->negation = negation;
    predicate->refcount = 1;
    predicate->name_state = NEXAL_FILTER_ATTRS_UNRESOLVED;
    return predicate;
}

nexal_filter_predicate *nexal_filter_predicate_create(const char *attr_name, int dict_id, int negation,
                                                      int type, ...)
{
    va_list ap;
    va_start(ap, type);
    nexal_filter_predicate *predicate =
        nexal_filter_predicate_create_e(attr_name, dict_id, negation, type, ap);
    va_end(ap);
    return predicate;
}

int nexal_filter_predicate_add_ref(nexal_filter_predicate *predicate)
{
    if (!predicate) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_predicate_add_ref: invalid predicate specified");
        return -1;
    }
    predicate->refcount++;
    return 0;
}

void nexal_filter_predicate_destroy(nexal_filter_predicate *predicate)
{
    // Only the call that drops the last reference frees the predicate.
    if (!predicate || --predicate->refcount > 0)
        return;
    if (predicate->type < 0 || predicate->type > 10)
        lea__report("nexal_filter_pred_destroy: unknown predicate type specified");
    release_predicate(predicate);
}
