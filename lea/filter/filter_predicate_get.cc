// Reading a predicate: its type, attribute, negation and operands, handed
// out as stored.
#include "lea/filter/nexal_filter.h"
#include "lea/internal/lea_report.h"

// Returns the stored type code, which indexes type_names in filter_print.cc. It returns -1 only
// for a null predicate, after reporting the null-argument error.
int nexal_filter_predicate_get_type(const nexal_filter_predicate *predicate)
{
    if (!predicate) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_predicate_get_type: invalid predicate specified");
        return -1;
    }
    return predicate->type;
}

// A stored id of -1 also marks an attribute whose name did not resolve. So -1 from here means
// "unresolved" only when the predicate is non-null.
int nexal_filter_predicate_get_attr_id(const nexal_filter_predicate *predicate)
{
    if (!predicate) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_predicate_get_attr_id: invalid predicate specified");
        return -1;
    }
    return predicate->attr_id;
}

int nexal_filter_predicate_get_negate(const nexal_filter_predicate *predicate)
{
    if (!predicate) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_predicate_get_negate: invalid predicate specified");
        return -1;
    }
    return predicate->negation;
}

// Comparisons and the substring hold one value.
nexal_value_ex *nexal_filter_predicate_get_single_value(const nexal_filter_predicate *predicate)
{
    // A null predicate becomes type -1, so one check covers it. Accepted types are 0 and 3 to 6
    // (EQUALS and the four orderings) and 9 (CONTAINS_SUBSTRING). A range, type 7, fails here and
    // is read with get_value_pair.
    int type = predicate ? predicate->type : -1;
    if (type != 0 && !(type >= 3 && type <= 6) && type != 9) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_predicate_get_single_value: invalid predicate specified");
        return nullptr;
    }
    return predicate->first.value;
}

int nexal_filter_predicate_get_value_pair(const nexal_filter_predicate *predicate, nexal_value_ex **low,
                                          nexal_value_ex **high)
{
    // Only type 7 keeps two bounds, in first and second. On any failure low and high are left
    // untouched.
    if (!predicate || predicate->type != 7 || !low || !high) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_predicate_get_value_pair: invalid predicate specified");
        return -1;
    }
    *low = predicate->first.value;
    *high = predicate->second.value;
    return 0;
}

int nexal_filter_predicate_get_subnet(const nexal_filter_predicate *predicate, uint32_t *address,
                                      uint32_t *mask)
{
    // Only type 8 is accepted. The two words are handed out with no byte-order change.
    if (!predicate || predicate->type != 8 || !address || !mask) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_predicate_get_subnet: invalid predicate specified");
        return -1;
    }
    *address = predicate->first.word;
    *mask = predicate->second.word;
    return 0;
}

nexal_value_ex **nexal_filter_predicate_get_value_set(const nexal_filter_predicate *predicate)
{
    // A set keeps its element array in second and its length in first.count, which get_set_size
    // reads.
    if (!predicate || predicate->type != 1) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_predicate_get_value_set: invalid predicate specified");
        return nullptr;
    }
    return predicate->second.values;
}

int nexal_filter_predicate_get_set_size(const nexal_filter_predicate *predicate)
{
    if (!predicate || predicate->type != 1) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_predicate_get_set_size: invalid predicate specified");
        return -1;
    }
    return predicate->first.count;
}
