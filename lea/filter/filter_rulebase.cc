// Rulebases: creation, references and their list of rules.
#include <cstdlib>

#include "base/container/lst.h"
#include "lea/filter/nexal_filter.h"
#include "lea/internal/lea_report.h"

// Element destructor of the rules list: lst_destroy calls it for each rule still held, and it
// drops the one reference that nexal_filter_rulebase_add_rule took.
static void destroy_rule_element(void *rule)
{
    nexal_filter_rule_destroy(static_cast<nexal_filter_rule *>(rule));
}

nexal_filter_rulebase *nexal_filter_rulebase_create()
{
    // calloc leaves values_unresolved and names_unresolved at 0, so a new rulebase has nothing to
    // resolve until rules are added.
    auto *rulebase = static_cast<nexal_filter_rulebase *>(calloc(1, sizeof(nexal_filter_rulebase)));
    if (!rulebase) {
        lea__fail(NEXAL_ERR_MALLOC, "nexal_filter_create: unable to allocate memory for filter");
        return nullptr;
    }
    rulebase->rules = lst_create_destr(destroy_rule_element);
    if (!rulebase->rules) {
        lea__fail(NEXAL_ERR_MALLOC, "nexal_filter_create: unable to create list");
        // The rulebase is freed by hand because its refcount is not yet set and destroy would not
        // free it.
        free(rulebase);
        return nullptr;
    }
    rulebase->refcount = 1;
    return rulebase;
}

int nexal_filter_rulebase_add_ref(nexal_filter_rulebase *rulebase)
{
    if (!rulebase) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_rulebase_add_ref: invalid rulebase specified");
        return -1;
    }
    rulebase->refcount++;
    return 0;
}

void nexal_filter_rulebase_destroy(nexal_filter_rulebase *rulebase)
{
    // The count is lowered before the test, so 1 goes to 0 and frees; after one add_ref (count 2),
    // the first destroy only lowers it to 1.
    if (!rulebase || --rulebase->refcount > 0)
        return;
    lst_destroy(rulebase->rules);
    free(rulebase);
}

int nexal_filter_rulebase_add_rule(nexal_filter_rulebase *rulebase, nexal_filter_rule *rule)
{
    if (!rulebase || !rule) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_add_rule: invalid parameters specified");
        return -1;
    }
    // A rule without predicates is refused with errno -1 before anything changes.
    if (lst_nelements(rule->predicates) == 0) {
        lea__fail(-1, "nexal_filter_add_rule: rule doesn't have predicates");
        return -1;
    }
    // The insert comes before the reference and flag updates, so a failed insert leaves the rule's
    // count and the rulebase's flags as they were.
    if (!lst_insert_at_end(rulebase->rules, rule)) {
        lea__fail(NEXAL_ERR_MALLOC, "nexal_filter_add_rule: failed to add rule to the list");
        return -1;
    }
    rule->refcount++;
    // The flags only accumulate by OR: a rule with name flags 2, then one with 1, gives
    // names_unresolved 3.
    rulebase->values_unresolved |= rule->values_unresolved;
    rulebase->names_unresolved |= rule->name_flags;
    return 0;
}
