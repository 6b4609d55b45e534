// Resolving the names of a rulebase to attribute ids, in place. Names that
// resolve to -1 stay marked, so that a later resolution tries them again.
#include "base/container/lst.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/filter/nexal_filter_resolve.h"
#include "lea/internal/lea_report.h"

// The new field bit of a rule whose field names are resolved; -1 when the
// resolver fails.
static int resolve_field_names(nexal_filter_rule *rule, nexal_filter_name_resolver resolver, void *context)
{
    int flags = 0;
    for (int i = 0; i < rule->field_count; ++i) {
        // id starts at -1, so a resolver that succeeds without writing it leaves the field
        // unresolved.
        int id = -1;
        if (resolver(rule->field_names[i], &id, context) != 0) {
            TD_DEBUG_LINE(0, "nexal_filter_rule_resolve_fields: failed to resolve field %s",
                          rule->field_names[i]);
            // Stops at the first resolver failure. Ids already written for earlier fields stay,
            // and the caller keeps the rule's old name_flags.
            return -1;
        }
        rule->field_ids[i] = id;
        // Example: ids 5, -1, 7 give the fields bit; three resolved ids give 0.
        if (id == -1)
            flags = NEXAL_FILTER_FIELDS_UNRESOLVED;
    }
    return flags;
}

static int nexal_filter_predicate_resolve_fields(nexal_filter_predicate *predicate,
                                                 nexal_filter_name_resolver resolver, void *context)
{
    // The same -1 default as for fields. name_state is rewritten either way, so a later success
    // clears the mark.
    int id = -1;
    if (resolver(predicate->attr_name, &id, context) != 0) {
        lea__report("nexal_filter_predicate_resolve_fields: failed to resolve field ID");
        return -1;
    }
    TD_DEBUG_LINE(0, "nexal_filter_predicate_resolve_fields: attr %s resolved to id %d", predicate->attr_name,
                  id);
    predicate->attr_id = id;
    predicate->name_state = id == -1 ? NEXAL_FILTER_ATTRS_UNRESOLVED : 0;
    return 0;
}

// The new attribute bit of a rule whose predicates are resolved; -1 on
// failure.
static int resolve_predicates(nexal_filter_rule *rule, nexal_filter_name_resolver resolver, void *context)
{
    int flags = 0;
    for (lst_node_t *node = lst_first(rule->predicates); node; node = lst_next(node)) {
        auto *predicate = static_cast<nexal_filter_predicate *>(lst_data(node));
        if (!predicate) {
            lea__fail(-1, "nexal_filter_rule_resolve_fields: invalid predicate in rule");
            return -1;
        }
        if (nexal_filter_predicate_resolve_fields(predicate, resolver, context) < 0) {
            lea__report("nexal_filter_rule_resolve_fields: failed to resolve predicate");
            return -1;
        }
        // The rule's attribute bit is the OR of its predicates' states, so one predicate still
        // unresolved keeps the bit set.
        flags |= predicate->name_state;
    }
    return flags;
}

static int nexal_filter_rule_resolve_fields(nexal_filter_rule *rule, nexal_filter_name_resolver resolver,
                                            void *context)
{
    int flags = rule->name_flags;
    // Field names are redone only while marked, and only for actions 2 and 3, the only actions
    // with field lists. Rules already resolved cost no resolver calls.
    if ((flags & NEXAL_FILTER_FIELDS_UNRESOLVED) && (rule->action == 2 || rule->action == 3)) {
        int fields = resolve_field_names(rule, resolver, context);
        if (fields < 0)
            return -1;
        // The old bit is cleared and replaced by the fresh result. Example: both bits set, all
        // fields resolve, one attribute stays -1; flags ends as the attribute bit alone.
        flags = (flags & ~NEXAL_FILTER_FIELDS_UNRESOLVED) | fields;
    }
    if (flags & NEXAL_FILTER_ATTRS_UNRESOLVED) {
        int attrs = resolve_predicates(rule, resolver, context);
        if (attrs < 0)
            return -1;
        flags = (flags & ~NEXAL_FILTER_ATTRS_UNRESOLVED) | attrs;
    }
    // Written only after both steps succeed. A failure returns first and leaves the old flags, so
    // the rule is tried again.
    rule->name_flags = flags;
    return 0;
}

int nexal_filter_rulebase_resolve_fields(nexal_filter_rulebase *rulebase, nexal_filter_name_resolver resolver,
                                         void *context)
{
    if (!rulebase || !resolver) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_rulebase_resolve_fields: invalid parameters specified");
        return -1;
    }
    // A rulebase with no marked names is skipped without calling the resolver.
    if (rulebase->names_unresolved == 0)
        return 0;
    int flags = 0;
    for (lst_node_t *node = lst_first(rulebase->rules); node; node = lst_next(node)) {
        auto *rule = static_cast<nexal_filter_rule *>(lst_data(node));
        if (!rule) {
            lea__fail(-1, "nexal_filter_rulebase_resolve_fields: invalid rule in rulebase");
            return -1;
        }
        if (nexal_filter_rule_resolve_fields(rule, resolver, context) < 0) {
            lea__report("nexal_filter_rulebase_resolve_fields: failed to resolve rule");
            return -1;
        }
        flags |= rule->name_flags;
    }
    // Rebuilt as the OR over all rules. A failure above returns before this line, so the mark
    // stays set for a retry, while rules that finished keep their updated flags.
    rulebase->names_unresolved = flags;
    return 0;
}
