// Iterators over the rules of a rulebase and the predicates of a rule. An
// iterator holds a reference to its container while it lives.
#include <cstdlib>

#include "base/container/lst.h"
#include "lea/filter/nexal_filter.h"
#include "lea/internal/lea_report.h"

nexal_filter_rule_iter *nexal_filter_rule_iter_create(nexal_filter_rulebase *rulebase)
{
    if (!rulebase) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_rule_iter_create: specified rulebase is invalid");
        return nullptr;
    }
    auto *iter = static_cast<nexal_filter_rule_iter *>(malloc(sizeof(nexal_filter_rule_iter)));
    if (!iter) {
        lea__fail(NEXAL_ERR_MALLOC, "nexal_filter_rule_iter_create: unable to allocate memory for iterator");
        return nullptr;
    }
    // The reference is taken before the rulebase is stored, so the rulebase outlives the caller's
    // own reference while the iterator exists.
    nexal_filter_rulebase_add_ref(rulebase);
    iter->rulebase = rulebase;
    // Starts at the first node. For an empty list this is null, and the first get_next returns
    // null.
    iter->node = lst_first(rulebase->rules);
    return iter;
}

nexal_filter_rule *nexal_filter_rule_iter_get_next(nexal_filter_rule_iter *iter)
{
    // Returns null both for a null iterator and at the end, and keeps returning null on later
    // calls.
    if (!iter || !iter->node)
        return nullptr;
    auto *rule = static_cast<nexal_filter_rule *>(lst_data(iter->node));
    iter->node = lst_next(iter->node);
    return rule;
}

void nexal_filter_rule_iter_destroy(nexal_filter_rule_iter *iter)
{
    if (!iter)
        return;
    // Releases the reference taken in nexal_filter_rule_iter_create before freeing the iterator.
    nexal_filter_rulebase_destroy(iter->rulebase);
    free(iter);
}

nexal_filter_predicate_iter *nexal_filter_predicate_iter_create(nexal_filter_rule *rule)
{
    if (!rule) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_predicate_iter_create: specified rule is invalid");
        return nullptr;
    }
    auto *iter = static_cast<nexal_filter_predicate_iter *>(malloc(sizeof(nexal_filter_predicate_iter)));
    if (!iter) {
        lea__fail(NEXAL_ERR_MALLOC,
                  "nexal_filter_predicate_iter_create: unable to allocate memory for iterator");
        return nullptr;
    }
    // Holds the rule for as long as the iterator lives, like the rule iterator does with its
    // rulebase.
    nexal_filter_rule_add_ref(rule);
    iter->rule = rule;
    iter->node = lst_first(rule->predicates);
    return iter;
}

nexal_filter_predicate *nexal_filter_predicate_iter_get_next(nexal_filter_predicate_iter *iter)
{
    if (!iter || !iter->node)
        return nullptr;
    auto *predicate = static_cast<nexal_filter_predicate *>(lst_data(iter->node));
    // Moves to the next node before returning, so each call yields the following predicate.
    iter->node = lst_next(iter->node);
    return predicate;
}

void nexal_filter_predicate_iter_destroy(nexal_filter_predicate_iter *iter)
{
    if (!iter)
        return;
    // Releases the reference taken at creation.
    nexal_filter_rule_destroy(iter->rule);
    free(iter);
}
