// Rules: creation with their field lists, references, predicates and the
// action with its field ids.
#include <cstdlib>
#include <cstring>

#include "base/container/lst.h"
#include "lea/filter/nexal_filter.h"
#include "lea/internal/lea_report.h"

// Element destructor of the predicate list, pairing with the reference add_predicate takes on each
// insert.
static void destroy_predicate_element(void *predicate)
{
    nexal_filter_predicate_destroy(static_cast<nexal_filter_predicate *>(predicate));
}

// Actions 2 and 3 are the ones with field lists, both here and in printing, get_action and
// resolution.
static bool carries_fields(int action)
{
    return action == 2 || action == 3;
}

// Also handles a half-built rule. calloc zeroed it, and field_count is set only after both arrays
// exist, so any names not yet copied are null.
static void release_rule(nexal_filter_rule *rule)
{
    lst_destroy(rule->predicates);
    if (rule->field_names)
        for (int i = 0; i < rule->field_count; ++i)
            free(rule->field_names[i]);
    free(rule->field_names);
    free(rule->field_ids);
    free(rule);
}

// Copies the names and sets every id to -1; false (errno 4 or 12) when the
// list is unusable or memory runs out.
static bool copy_fields(nexal_filter_rule *rule, int count, const char *const *names)
{
    // Example: count 0, a null array or any null entry fails before anything is allocated.
    bool usable = names && count > 0;
    for (int i = 0; usable && i < count; ++i)
        usable = names[i] != nullptr;
    if (!usable) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_rule_create_e: invalid array specified as parameter");
        return false;
    }
    rule->field_names = static_cast<char **>(calloc(static_cast<size_t>(count), sizeof(char *)));
    rule->field_ids = static_cast<int32_t *>(malloc(static_cast<size_t>(count) * sizeof(int32_t)));
    if (!rule->field_names || !rule->field_ids) {
        lea__fail(NEXAL_ERR_MALLOC, "nexal_filter_rule_create_e: unable to create field array");
        return false;
    }
    // Set before the names are copied, so release_rule frees whatever strdup managed to copy.
    // Entries after a failure are still null from calloc.
    rule->field_count = count;
    for (int i = 0; i < count; ++i) {
        rule->field_ids[i] = -1;
        if (!(rule->field_names[i] = strdup(names[i]))) {
            lea__fail(NEXAL_ERR_MALLOC,
                      "nexal_filter_rule_create_e: unable to allocate memory for elements in array");
            return false;
        }
    }
    // Every new field list starts marked unresolved, for nexal_filter_rulebase_resolve_fields to
    // fill in.
    rule->name_flags |= NEXAL_FILTER_FIELDS_UNRESOLVED;
    return true;
}

nexal_filter_rule *nexal_filter_rule_create_e(int negation, int action, va_list ap)
{
    // Only negation is range-checked here; action is stored as given.
    if (negation != 0 && negation != 1) {
        lea__fail(-1, "nexal_filter_rule_create_e: negate parameter should be 0 or 1");
        return nullptr;
    }
    // calloc zeroes every count, pointer and flag, which release_rule relies on if a later step
    // fails.
    auto *rule = static_cast<nexal_filter_rule *>(calloc(1, sizeof(nexal_filter_rule)));
    if (!rule) {
        lea__fail(NEXAL_ERR_MALLOC, "nexal_filter_rule_create_e: unable to allocate memory for rule");
        return nullptr;
    }
    rule->predicates = lst_create_destr(destroy_predicate_element);
    if (!rule->predicates) {
        lea__fail(NEXAL_ERR_MALLOC, "nexal_filter_rule_create_e: unable to create list");
        free(rule);
        return nullptr;
    }
    rule->negation = negation;
    rule->action = action;
    // The creator holds the first reference.
    rule->refcount = 1;
    if (carries_fields(action)) {
        // For actions 2 and 3 the variadic arguments are read in this order: an int count, then
        // the name array. Other actions read none.
        int count = va_arg(ap, int);
        const char *const *names = va_arg(ap, const char *const *);
        if (!copy_fields(rule, count, names)) {
            release_rule(rule);
            return nullptr;
        }
    }
    return rule;
}

nexal_filter_rule *nexal_filter_rule_create(int negation, int action, ...)
{
    va_list ap;
    va_start(ap, action);
    nexal_filter_rule *rule = nexal_filter_rule_create_e(negation, action, ap);
    va_end(ap);
    return rule;
}

int nexal_filter_rule_add_ref(nexal_filter_rule *rule)
{
    if (!rule) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_rule_add_ref: invalid rule specified");
        return -1;
    }
    // Each add_ref needs a matching nexal_filter_rule_destroy.
    rule->refcount++;
    return 0;
}

void nexal_filter_rule_destroy(nexal_filter_rule *rule)
{
    // Only the last reference frees the rule; a null rule is ignored.
    if (!rule || --rule->refcount > 0)
        return;
    release_rule(rule);
}

int nexal_filter_rule_add_predicate(nexal_filter_rule *rule, nexal_filter_predicate *predicate)
{
    if (!rule || !predicate) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_rule_add_pred: invalid parameters specified");
        return -1;
    }
    // The reference is taken only after the insert succeeds, so a failed add leaves the
    // predicate's count unchanged. The caller keeps its own reference either way.
    if (!lst_insert_at_end(rule->predicates, predicate)) {
        lea__fail(NEXAL_ERR_MALLOC, "nexal_filter_rule_add_predicate: failed to add predicate to the list");
        return -1;
    }
    predicate->refcount++;
    // The rule's values_unresolved is only set, never cleared, so one unresolved predicate marks
    // the whole rule.
    if (predicate->values_unresolved == 1)
        rule->values_unresolved = 1;
    rule->name_flags |= predicate->name_state;
    return 0;
}

int nexal_filter_rule_get_action(const nexal_filter_rule *rule, int *count, int **ids)
{
    if (!rule) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_get_rule_action: passed rule is invalid");
        // 4 lies outside the valid actions 0 to 3, so it serves as the error result.
        return 4;
    }
    if (rule->action < 0 || rule->action > 3) {
        lea__fail(-1, "nexal_filter_rule_get_action: invalid action specified in rule");
        return 4;
    }
    int *copy = nullptr;
    // The ids go into a new malloc'd array that the caller then owns. No copy is made when ids is
    // null or the action has no fields.
    if (carries_fields(rule->action) && ids) {
        copy = static_cast<int *>(malloc(static_cast<size_t>(rule->field_count) * sizeof(int)));
        if (!copy) {
            lea__fail(NEXAL_ERR_MALLOC, "nexal_filter_rule_get_action: unable to copy field ids");
            return 4;
        }
        memcpy(copy, rule->field_ids, static_cast<size_t>(rule->field_count) * sizeof(int));
    }
    // An action without fields reports count 0 and, if ids was given, a null array.
    if (count)
        *count = carries_fields(rule->action) ? rule->field_count : 0;
    if (ids)
        *ids = copy;
    return rule->action;
}
