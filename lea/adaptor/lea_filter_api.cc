// The filter calls with LEA values: thin wrappers of the generic ones,
// with the predicates' values converted from LEA values.
#include <cstdarg>
#include <cstdlib>

#include "lea/adaptor/lea_filter.h"
#include "lea/adaptor/lea_filter_vt.h"
#include "lea/internal/lea_report.h"
#include "lea/value/lea_value_ex.h"

// Forwards unchanged to the generic call, as do the wrappers below it down to the iterator's
// destroy.
nexal_filter_rulebase *lea_filter_rulebase_create()
{
    return nexal_filter_rulebase_create();
}

int lea_filter_rulebase_add_rule(nexal_filter_rulebase *rulebase, nexal_filter_rule *rule)
{
    return nexal_filter_rulebase_add_rule(rulebase, rule);
}

void lea_filter_rulebase_destroy(nexal_filter_rulebase *rulebase)
{
    nexal_filter_rulebase_destroy(rulebase);
}

// The va_list goes to the generic _e variant with the negation fixed at 0. The action's extra
// arguments (field count and names for actions 2 and 3) are read from it there.
nexal_filter_rule *lea_filter_rule_create(int action, ...)
{
    va_list ap;
    va_start(ap, action);
    nexal_filter_rule *rule = nexal_filter_rule_create_e(0, action, ap);
    va_end(ap);
    return rule;
}

int lea_filter_rule_add_predicate(nexal_filter_rule *rule, nexal_filter_predicate *predicate)
{
    return nexal_filter_rule_add_predicate(rule, predicate);
}

void lea_filter_rule_destroy(nexal_filter_rule *rule)
{
    nexal_filter_rule_destroy(rule);
}

void lea_filter_predicate_destroy(nexal_filter_predicate *predicate)
{
    nexal_filter_predicate_destroy(predicate);
}

nexal_filter_predicate_iter *lea_filter_predicate_iter_create(nexal_filter_rule *rule)
{
    return nexal_filter_predicate_iter_create(rule);
}

nexal_filter_predicate *lea_filter_predicate_iter_get_next(nexal_filter_predicate_iter *iter)
{
    return nexal_filter_predicate_iter_get_next(iter);
}

void lea_filter_predicate_iter_destroy(nexal_filter_predicate_iter *iter)
{
    nexal_filter_predicate_iter_destroy(iter);
}

int lea_filter_predtype_lea_to_nexal(int type)
{
    return type;
}

int lea_filter_ruleaction_lea_to_nexal(int action)
{
    return action;
}

int lea_filter_rulebaseact_lea_to_nexal(int action)
{
    return action;
}

void lea_filter_ext_set_errno(int code)
{
    nexal_set_errno(code);
}

// The generic values of a predicate's operands, released with it.
class Converted {
public:
    Converted() = default;
    Converted(const Converted &) = delete;
    Converted &operator=(const Converted &) = delete;
    // Destroys the count_ values that add created, including one whose conversion failed. Because
    // of this, any early return in create_with_lea_operands releases everything converted so far.
    // Example: after reserve(3), the first add succeeds and the second fails; count_ is 2 and both
    // values are destroyed.
    ~Converted()
    {
        for (int i = 0; i < count_; ++i)
            nexal_value_ex_destroy(values_[i]);
        free(values_);
    }

    // Room for n values; false when memory runs out.
    bool reserve(int n)
    {
        // At least one slot is allocated, so a count of 0 still gives a non-null array rather than
        // looking like an out-of-memory failure. A negative n leaves capacity_ negative, so every
        // later add returns null.
        values_ = static_cast<nexal_value_ex **>(calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof *values_));
        capacity_ = values_ ? n : 0;
        return values_ != nullptr;
    }
    // Converts the next value; null when it cannot be converted.
    nexal_value_ex *add(const lea_value_ex *lea_value)
    {
        // Checking count_ against capacity_ keeps writes inside the array. The value is stored
        // before it is converted so that the destructor releases it even when conversion fails.
        nexal_value_ex *value = count_ < capacity_ ? nexal_value_ex_create() : nullptr;
        if (!value)
            return nullptr;
        values_[count_++] = value;
        return lea_filter_value_lea_ex_to_nexal(lea_value, value) == 0 ? value : nullptr;
    }
    nexal_value_ex **values() const { return values_; }

private:
    nexal_value_ex **values_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};

// Any conversion failure is reported with NEXAL_ERR_MALLOC, whether memory ran out or a value had
// no generic form.
static nexal_filter_predicate *conversion_failed()
{
    lea__fail(NEXAL_ERR_MALLOC, "lea_filter_predicate_create: failed to convert value");
    return nullptr;
}

// Reads the variadic operands in the order set for each predicate type and hands the generic
// predicate create call its generic values.
static nexal_filter_predicate *create_with_lea_operands(const char *name, int dict_id, int negation, int type,
                                                        va_list ap)
{
    Converted converted;
    switch (type) {
    case NEXAL_FILTER_PRED_BELONGS_TO: {
        int count = va_arg(ap, int);
        auto *const *lea_values = va_arg(ap, lea_value_ex *const *);
        if (!converted.reserve(count)) {
            lea__fail(NEXAL_ERR_MALLOC,
                      "lea_filter_predicate_create: failed to allocate memory for element array");
            return nullptr;
        }
        // With a null array, null is passed to the converter for each of the count elements.
        for (int i = 0; i < count; ++i)
            if (!converted.add(lea_values ? lea_values[i] : nullptr))
                return conversion_failed();
        return nexal_filter_predicate_create(name, dict_id, negation, type, count, converted.values());
    }
    case NEXAL_FILTER_PRED_BELONGS_TO_RANGE: {
        const auto *low = va_arg(ap, const lea_value_ex *);
        const auto *high = va_arg(ap, const lea_value_ex *);
        // The high value is converted only after the low one succeeded, so the single check of
        // `to` covers a failed reserve, a failed low and a failed high.
        nexal_value_ex *from = converted.reserve(2) ? converted.add(low) : nullptr;
        nexal_value_ex *to = from ? converted.add(high) : nullptr;
        if (!to)
            return conversion_failed();
        return nexal_filter_predicate_create(name, dict_id, negation, type, from, to);
    }
    case NEXAL_FILTER_PRED_BELONGS_TO_MASK: {
        uint32_t address = va_arg(ap, uint32_t);
        uint32_t mask = va_arg(ap, uint32_t);
        return nexal_filter_predicate_create(name, dict_id, negation, type, address, mask);
    }
    case NEXAL_FILTER_PRED_CONTAINS_SUBSTRING:
        return nexal_filter_predicate_create(name, dict_id, negation, type, va_arg(ap, const char *));
    case NEXAL_FILTER_PRED_EXISTS:
    case NEXAL_FILTER_PRED_TRUE:
        return nexal_filter_predicate_create(name, dict_id, negation, type);
    // Covers the remaining types, 0 and 3 to 6, each with a single LEA value operand.
    default: {
        nexal_value_ex *value =
            converted.reserve(1) ? converted.add(va_arg(ap, const lea_value_ex *)) : nullptr;
        if (!value)
            return conversion_failed();
        return nexal_filter_predicate_create(name, dict_id, negation, type, value);
    }
    }
}

nexal_filter_predicate *lea_filter_predicate_create(const char *attr_name, int dict_id, int negation,
                                                    int type, ...)
{
    // The type is checked before any variadic argument is read, so an unknown type never makes the
    // helper consume arguments in the wrong shape.
    if (type < 0 || type > NEXAL_FILTER_PRED_TRUE) {
        lea__fail(NEXAL_ERR_INFO, "lea_filter_predicate_create: unknown predicate type specified");
        return nullptr;
    }
    // A TRUE predicate always gets this name, replacing any name given, which is why a null name
    // is allowed for it.
    if (type == NEXAL_FILTER_PRED_TRUE)
        attr_name = "DONT_CARE_ATTR";
    if (!attr_name) {
        lea__fail(NEXAL_ERR_NULL_ARG, "lea_filter_predicate_create: NULL parameters");
        return nullptr;
    }
    // The va_list must begin here because only the variadic function itself may start it; the
    // helper consumes it.
    va_list ap;
    va_start(ap, type);
    nexal_filter_predicate *predicate = create_with_lea_operands(attr_name, dict_id, negation, type, ap);
    va_end(ap);
    return predicate;
}
