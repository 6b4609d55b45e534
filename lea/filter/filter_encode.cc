// Writing a rulebase into a filter datagram: the register and withdraw
// forms.
#include "base/container/lst.h"
#include "lea/filter/nexal_filter_dg.h"
#include "lea/internal/lea_report.h"
#include "lea/record/internal/value_internal.h"
#include "session/codec/dg.h"

static int nexal_value2dg(_NexalDatagram *dg, const nexal_value_ex *value)
{
    // A null value, or a type whose filter_item is the NUL character, has no filter form and fails
    // before anything is written.
    char item = value ? nexal_value_type(value->type).filter_item : '\0';
    if (item == '\0') {
        lea__fail(-1, "nexal_value2dg: unknown value type");
        return -1;
    }
    // A type word followed by its item is the shape nexal_dg2value reads back.
    if (dg_printf(dg, "d", static_cast<int>(value->type)) < 0) {
        lea__report("nexal_value2dg: failed to add value type to dg");
        return -1;
    }
    if (nexal_value__write_item(dg, value->value, item) < 0) {
        nexal_set_errno(NEXAL_ERR_DG_SHORT_WRITE);
        return -1;
    }
    return 0;
}

static int nexal_pred2dg(_NexalDatagram *dg, const nexal_filter_predicate *predicate)
{
    switch (predicate->type) {
    case 1:
        // A set is written as its count, then each value. The first failure stops the write.
        if (dg_printf(dg, "d", predicate->first.count) < 0)
            return -1;
        for (int i = 0; i < predicate->first.count; ++i)
            if (nexal_value2dg(dg, predicate->second.values[i]) < 0)
                return -1;
        return 0;
    case 2:
    case 10:
        return 0;
    case 7:
        if (nexal_value2dg(dg, predicate->first.value) < 0)
            return -1;
        return nexal_value2dg(dg, predicate->second.value);
    case 8:
        // The address and mask go out as two "a" items, which the decoder reads with "+aa".
        return dg_printf(dg, "aa", predicate->first.word, predicate->second.word);
    case 9:
        // A substring predicate without a value sends a null text.
        return dg_printf(dg, "s", predicate->first.value ? predicate->first.value->value.text : nullptr);
    case 0:
    case 3 ... 6:
        return nexal_value2dg(dg, predicate->first.value);
    default:
        lea__fail(-1, "nexal_pred2dg: unknown predicate type specified");
        return -1;
    }
}

static int nexal_predicate2dg(_NexalDatagram *dg, const nexal_filter_predicate *predicate)
{
    if (!predicate) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_predicate2dg: invalid parameters");
        return -1;
    }
    // This header matches the "+dsdd" read in nexal_dg2predicate.
    if (dg_printf(dg, "dsdd", predicate->negation, predicate->attr_name, predicate->dict_id,
                  predicate->type) < 0) {
        lea__report("nexal_predicate2dg: failed to add predicate info to dg");
        return -1;
    }
    return nexal_pred2dg(dg, predicate);
}

static int write_rule(_NexalDatagram *dg, const nexal_filter_rule *rule)
{
    // The predicate count comes from the list length, and the decoder reads exactly that many
    // predicates.
    if (dg_printf(dg, "ddd", rule->negation, lst_nelements(rule->predicates), rule->action) < 0)
        return -1;
    // Field names are written only for actions 2 and 3, which is the condition the decoder uses.
    if (rule->action == 2 || rule->action == 3) {
        if (dg_printf(dg, "d", rule->field_count) < 0)
            return -1;
        for (int i = 0; i < rule->field_count; ++i)
            if (dg_printf(dg, "s", rule->field_names[i]) < 0)
                return -1;
    }
    for (lst_node_t *node = lst_first(rule->predicates); node; node = lst_next(node))
        if (nexal_predicate2dg(dg, static_cast<const nexal_filter_predicate *>(lst_data(node))) < 0)
            return -1;
    return 0;
}

static int nexal_rule2dg(_NexalDatagram *dg, const nexal_filter_rule *rule)
{
    if (!rule) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_rule2dg: invalid parameters");
        return -1;
    }
    // Any failure within the rule is reported as a short write.
    if (write_rule(dg, rule) < 0) {
        lea__fail(NEXAL_ERR_DG_SHORT_WRITE, "nexal_rule2dg: failed to add predicates to dg");
        return -1;
    }
    return 0;
}

static int nexal_filter2dg(_NexalDatagram *dg, const nexal_filter_rulebase *rulebase, int rulebase_id)
{
    // Writes the operation, the id and the rule count, in the order nexal_dg2filter reads them.
    if (dg_printf(dg, "ddd", NEXAL_FILTER_REGISTER, rulebase_id, lst_nelements(rulebase->rules)) < 0) {
        lea__report("nexal_filter2dg: failed to add info to dg");
        return -1;
    }
    for (lst_node_t *node = lst_first(rulebase->rules); node; node = lst_next(node)) {
        if (nexal_rule2dg(dg, static_cast<const nexal_filter_rule *>(lst_data(node))) < 0) {
            lea__fail(NEXAL_ERR_DG_SHORT_WRITE, "nexal_filter2dg: failed to add rules to dg");
            return -1;
        }
    }
    return 0;
}

int nexal_filter_rulebase_register(_NexalDatagram *dg, const nexal_filter_rulebase *rulebase, int rulebase_id)
{
    if (!dg || !rulebase) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_rulebase_register: invalid parameters specified");
        return -1;
    }
    // An empty rulebase is refused, because the decoder rejects a rule count below one.
    if (lst_nelements(rulebase->rules) == 0) {
        lea__fail(-1, "nexal_filter_rulebase_register: rulebase has no rules");
        return -1;
    }
    if (nexal_filter2dg(dg, rulebase, rulebase_id) < 0) {
        lea__report("nexal_filter_register: filter serialization failed");
        return -1;
    }
    return 0;
}

int nexal_filter_rulebase_unregister(_NexalDatagram *dg, int rulebase_id)
{
    // A withdrawal is only two words, with no rules after them.
    if (dg_printf(dg, "dd", NEXAL_FILTER_WITHDRAW, rulebase_id) < 0) {
        lea__report("nexal_filter_unregister: failed to write to datagram");
        return -1;
    }
    return 0;
}
