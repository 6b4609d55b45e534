// Resolving the symbolic values of a rulebase into a new rulebase. Rules
// and predicates with nothing to resolve are shared, not copied.
#include <cstdlib>
#include <vector>

#include "base/container/lst.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/filter/nexal_filter_resolve.h"
#include "lea/internal/lea_report.h"

namespace {

// The values a resolver gave, released when it goes.
struct Resolution {
    // The number of entries in values, as the resolver reported it.
    int count = 0;
    nexal_value_ex **values = nullptr;

    Resolution() = default;
    // Copying is deleted so that no two objects destroy the same values.
    Resolution(const Resolution &) = delete;
    Resolution &operator=(const Resolution &) = delete;
    // Destroys each value and frees the array, even when the resolver failed after filling them,
    // so every early return releases them.
    ~Resolution()
    {
        for (int i = 0; values && i < count; ++i)
            nexal_value_ex_destroy(values[i]);
        free(values);
    }
};

} // namespace

static nexal_filter_value_resolver resolver_of(const nexal_value_ex *value,
                                               const nexal_filter_value_resolver *resolvers)
{
    // Only value types 32 through 36 are looked up, and resolvers is indexed by the type itself,
    // so the array needs at least 37 entries. A null entry means values of that type are kept as
    // they are.
    if (!value || value->type < 32 || value->type > 36)
        return nullptr;
    return resolvers[value->type];
}

// Reads the value's text, into a buffer of 100 bytes or of the size the
// text needs, and hands it to the resolver. False when the resolver fails
// or gives an unusable answer.
static bool resolve_text(const nexal_value_ex *value, nexal_filter_value_resolver resolver, Resolution *out)
{
    char small[100];
    int needed = 0;
    // The first call reads into the 100-byte buffer and reports in needed the size the text takes.
    if (nexal_value_ex_get(value, small, static_cast<int>(sizeof small), &needed) < 0)
        return false;
    std::vector<char> large;
    const char *text = small;
    // Example: a text needing 250 bytes triggers a second read into a 250-byte vector; one needing
    // 40 is read from small.
    if (needed > static_cast<int>(sizeof small)) {
        large.resize(static_cast<size_t>(needed));
        if (nexal_value_ex_get(value, large.data(), needed, &needed) < 0)
            return false;
        text = large.data();
    }
    if (resolver(text, &out->count, &out->values) != 0)
        return false;
    // A negative count, or a positive count with no array, counts as failure even when the
    // resolver returned 0.
    return out->count >= 0 && (out->count == 0 || out->values);
}

// A value that must resolve to exactly one when it is resolvable:
// *replacement is the value to use, the resolved one or the value itself.
// kind names the operand in the lines: "single" for the one operand of a
// comparison, "range" for a bound of a range.
static bool resolve_single(const nexal_value_ex *value, const nexal_filter_value_resolver *resolvers,
                           Resolution *resolution, const nexal_value_ex **replacement, const char *kind)
{
    *replacement = value;
    // *replacement already holds the value, so on the no-resolver path the caller gets the
    // original pointer back and can tell that nothing changed.
    nexal_filter_value_resolver resolver = resolver_of(value, resolvers);
    if (!resolver)
        return true;
    if (!resolve_text(value, resolver, resolution)) {
        TD_DEBUG_LINE(0, "nexal_filter_predicate_resolve_values: resolution failed for %s value of type %d",
                      kind, static_cast<int>(value->type));
        return false;
    }
    // A comparison or a bound needs exactly one result, so zero or several are rejected. Example:
    // a name resolving to 3 values fails here.
    if (resolution->count != 1) {
        TD_DEBUG_LINE(0,
                      "nexal_filter_predicate_resolve_values: invalid resolution for %d parameter predicate",
                      kind[0] == 'r' ? 2 : 1);
        return false;
    }
    *replacement = resolution->values[0];
    return true;
}

// A new set: each resolvable element replaced by every value it resolves
// to, the others copied, the order kept.
static nexal_filter_predicate *resolve_set(const nexal_filter_predicate *predicate,
                                           const nexal_filter_value_resolver *resolvers)
{
    // One Resolution slot per element, all kept until the function returns, so the values gathered
    // below are still alive when nexal_filter_predicate_create runs.
    std::vector<Resolution> resolutions(static_cast<size_t>(predicate->first.count));
    std::vector<nexal_value_ex *> values;
    for (int i = 0; i < predicate->first.count; ++i) {
        nexal_value_ex *element = predicate->second.values[i];
        nexal_filter_value_resolver resolver = resolver_of(element, resolvers);
        if (!resolver) {
            // Elements without a resolver go in as the same pointers.
            values.push_back(element);
            continue;
        }
        Resolution &resolution = resolutions[static_cast<size_t>(i)];
        if (!resolve_text(element, resolver, &resolution)) {
            TD_DEBUG_LINE(
                0, "nexal_filter_predicate_resolve_values: resolution failed for value in set of type %d",
                static_cast<int>(element->type));
            // Any failing element abandons the whole set; the Resolutions release whatever was
            // resolved so far.
            return nullptr;
        }
        // Example: the set {A, N}, where N resolves to {x, y}, becomes {A, x, y} with size 3.
        values.insert(values.end(), resolution.values, resolution.values + resolution.count);
    }
    return nexal_filter_predicate_create(predicate->attr_name, predicate->dict_id, predicate->negation, 1,
                                         static_cast<int>(values.size()), values.data());
}

static nexal_filter_predicate *shared(nexal_filter_predicate *predicate)
{
    // The added reference is the one the caller later drops with nexal_filter_predicate_destroy,
    // just as for a newly created predicate.
    nexal_filter_predicate_add_ref(predicate);
    return predicate;
}

// A predicate holding one reference for the caller: the given one when it
// has nothing to resolve, else a new one with the same attribute.
static nexal_filter_predicate *
nexal_filter_predicate_resolve_values(nexal_filter_predicate *predicate,
                                      const nexal_filter_value_resolver *resolvers)
{
    int type = predicate->type;
    // EXISTS and types 8 to 10 (mask, substring, TRUE) are always shared, as are predicates with
    // no unresolved values.
    if (!predicate->values_unresolved || type == 2 || type >= 8)
        return shared(predicate);
    nexal_filter_predicate *resolved = nullptr;
    if (type == 1) {
        resolved = resolve_set(predicate, resolvers);
    } else if (type == 7) {
        Resolution low_resolution, high_resolution;
        const nexal_value_ex *low, *high;
        // Both bounds are resolved before anything is built. low and high may point into the two
        // Resolutions, which live until this branch ends, past the create call.
        if (!resolve_single(predicate->first.value, resolvers, &low_resolution, &low, "range") ||
            !resolve_single(predicate->second.value, resolvers, &high_resolution, &high, "range"))
            return nullptr;
        // When neither bound had a resolver nothing changed, so the original is shared rather than
        // rebuilt.
        if (low == predicate->first.value && high == predicate->second.value)
            return shared(predicate);
        resolved = nexal_filter_predicate_create(predicate->attr_name, predicate->dict_id,
                                                 predicate->negation, type, low, high);
    } else {
        Resolution resolution;
        const nexal_value_ex *value;
        // The remaining types, 0 and 3 to 6, hold their single value in first.
        if (!resolve_single(predicate->first.value, resolvers, &resolution, &value, "single"))
            return nullptr;
        if (value == predicate->first.value)
            return shared(predicate);
        resolved = nexal_filter_predicate_create(predicate->attr_name, predicate->dict_id,
                                                 predicate->negation, type, value);
    }
    // The attribute id and name state from name resolution are taken from the original, so the new
    // predicate matches it.
    if (resolved) {
        resolved->attr_id = predicate->attr_id;
        resolved->name_state = predicate->name_state;
    }
    return resolved;
}

// A rule like the given one (the same field names and ids) without
// predicates yet.
static nexal_filter_rule *copy_rule_head(const nexal_filter_rule *rule)
{
    // Actions without field lists need only negation and action.
    if (rule->action != 2 && rule->action != 3)
        return nexal_filter_rule_create(rule->negation, rule->action);
    nexal_filter_rule *copy = nexal_filter_rule_create(rule->negation, rule->action, rule->field_count,
                                                       const_cast<const char *const *>(rule->field_names));
    if (!copy)
        return nullptr;
    // Creation marked the fields unresolved and set their ids to -1. This restores the original's
    // field bit and ids. The attribute bit is left out because add_predicate ORs it back from the
    // new predicates.
    copy->name_flags = rule->name_flags & NEXAL_FILTER_FIELDS_UNRESOLVED;
    for (int i = 0; i < rule->field_count; ++i)
        copy->field_ids[i] = rule->field_ids[i];
    return copy;
}

static nexal_filter_rule *nexal_filter_rule_resolve_values(nexal_filter_rule *rule,
                                                           const nexal_filter_value_resolver *resolvers)
{
    // A rule with nothing to resolve is shared with an added reference, so the caller owns one
    // reference to release on both paths.
    if (!rule->values_unresolved) {
        lea__report("nexal_filter_rule_resolve_values: no resolvable predicates in rule");
        nexal_filter_rule_add_ref(rule);
        return rule;
    }
    // Checked before copying, because an action outside 0..3 cannot be rebuilt here.
    if (rule->action < 0 || rule->action > 3) {
        lea__fail(-1, "nexal_filter_rule_resolve_values: invalid rule action specified");
        return nullptr;
    }
    nexal_filter_rule *copy = copy_rule_head(rule);
    if (!copy)
        return nullptr;
    for (lst_node_t *node = lst_first(rule->predicates); node; node = lst_next(node)) {
        auto *predicate = static_cast<nexal_filter_predicate *>(lst_data(node));
        // resolved holds this function's reference. add_predicate takes its own, and the destroy
        // just below drops this one, whether the add succeeded or not.
        nexal_filter_predicate *resolved = nexal_filter_predicate_resolve_values(predicate, resolvers);
        int added = resolved ? nexal_filter_rule_add_predicate(copy, resolved) : -1;
        nexal_filter_predicate_destroy(resolved);
        if (added < 0) {
            // Destroying the copy also releases the predicates already added to it.
            nexal_filter_rule_destroy(copy);
            return nullptr;
        }
    }
    return copy;
}

// Fills the new rulebase with the resolved form of each rule.
static bool resolve_rules(nexal_filter_rulebase *rulebase, nexal_filter_rulebase *into,
                          const nexal_filter_value_resolver *resolvers)
{
    for (lst_node_t *node = lst_first(rulebase->rules); node; node = lst_next(node)) {
        auto *rule = static_cast<nexal_filter_rule *>(lst_data(node));
        if (!rule) {
            lea__fail(-1, "nexal_filter_rulebase_resolve_values: invalid rule in rulebase");
            return false;
        }
        nexal_filter_rule *resolved = nexal_filter_rule_resolve_values(rule, resolvers);
        if (!resolved) {
            lea__report("nexal_filter_rulebase_resolve_values: failed to resolve rule");
            return false;
        }
        // This function's reference is dropped right after the add, whether or not the add
        // succeeded.
        int added = nexal_filter_rulebase_add_rule(into, resolved);
        nexal_filter_rule_destroy(resolved);
        // The partly filled rulebase is left to the caller, which destroys it.
        if (added < 0) {
            lea__report("nexal_filter_rulebase_resolve_values: failed to add rule to rulebase");
            return false;
        }
    }
    return true;
}

int nexal_filter_rulebase_resolve_values(nexal_filter_rulebase *rulebase, nexal_filter_rulebase **resolved,
                                         const nexal_filter_value_resolver *resolvers)
{
    if (!rulebase || !resolved || !resolvers) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_rulebase_resolve_values: invalid parameters specified");
        return -1;
    }
    // With nothing to resolve, the same rulebase comes back with one more reference, so *resolved
    // is released the same way in both cases.
    if (!rulebase->values_unresolved) {
        lea__report("nexal_filter_rulebase_resolve_values: no resolvable predicates in rulebase");
        nexal_filter_rulebase_add_ref(rulebase);
        *resolved = rulebase;
        return 0;
    }
    nexal_filter_rulebase *result = nexal_filter_rulebase_create();
    if (!result) {
        lea__report("nexal_filter_rulebase_resolve_values: failed to create rulebase");
        return -1;
    }
    // On failure the new rulebase is destroyed and *resolved is left untouched.
    if (!resolve_rules(rulebase, result, resolvers)) {
        nexal_filter_rulebase_destroy(result);
        return -1;
    }
    *resolved = result;
    return 0;
}
