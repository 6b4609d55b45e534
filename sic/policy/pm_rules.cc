// Adding, deleting and merging rules, and the checks of their names.
#include <cstring>

#include "sic/policy/internal/pm_internal.h"
#include "sic/policy/pm_names.h"
#include "sic/policy/pm_rules.h"
#include "sic/policy/pm_services.h"

// True only for a non-empty run of decimal digits: "443" passes, "" and "-1" fail.
bool pm__check_port(_PMpolicy_t *, const char *name)
{
    if (!*name)
        return false;
    for (const char *p = name; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

bool pm__check_method(_PMpolicy_t *policy, const char *name)
{
    // Leaves the decision to the policy's method_check callback; any nonzero answer accepts.
    return policy->method_check(name) != 0;
}

bool pm__check_service(_PMpolicy_t *policy, const char *name)
{
    // A name the service table does not hold gives 0 and fails, so the table must be filled before
    // service groups are checked.
    return PM_service_get_num(policy, name) != 0;
}

bool PM_policy_check_names(_PMpolicy_t *policy, const PMlist_t *names, const PMlist_t *groups,
                           PMcheck_t check)
{
    // An empty list fails, whatever its members would have been.
    if (names->count == 0) {
        PM_DEBUG("PM_policy_check_names: PM_BAD_ITEM (empty list %s)", names->title);
        return false;
    }
    for (int i = 0; i < names->count; ++i) {
        const char *name = pm__name(names, i);
        // "ANY" and the name of any group in groups pass without the callback; every other name
        // must pass check.
        if (strcmp(name, "ANY") == 0 || pm__find_group(groups, name))
            continue;
        if (!check(policy, name)) {
            PM_DEBUG("PM_policy_check_names: PM_BAD_ITEM (%s)", name);
            return false;
        }
    }
    return true;
}

static PMlist_t *rules_of(_PMpolicy_t *policy, int direction)
{
    return direction == PM_INBOUND ? policy->in_rules : policy->out_rules;
}

int PM_policy_add_rule(_PMpolicy_t *policy, const PMmatch_pattern_t *pattern, int nmethods,
                       const char *const *methods, int position, PMrule_t **out)
{
    static const char who[] = "PM_policy_add_rule";
    if (!policy || !pattern || (pattern->direction != PM_INBOUND && pattern->direction != PM_OUTBOUND)) {
        PM_DEBUG("%s: PM_ILLEGAL_PARAMETER.", who);
        return PM_ILLEGAL_PARAMETER;
    }
    PMrule_t *rule = PM_rule_init(policy, pattern, nmethods, methods);
    if (!rule) {
        PM_DEBUG("%s: PM_BAD_POLICY_SOURCE.", who);
        return PM_BAD_POLICY_SOURCE;
    }
    int rc = PM_OK;
    // Methods are checked first, then ports; sources, destinations and services are not checked
    // here.
    if (!PM_policy_check_names(policy, rule->methods, policy->method_groups, pm__check_method)) {
        PM_DEBUG("%s: PM_BAD_METHOD_NAME.", who);
        rc = PM_BAD_METHOD_NAME;
    } else if (!PM_policy_check_names(policy, rule->ports, policy->port_groups, pm__check_port)) {
        PM_DEBUG("%s: PM_BAD_PORT_NUMBER.", who);
        rc = PM_BAD_PORT_NUMBER;
    } else if (position != PM_RULE_FIRST && position != PM_RULE_LAST) {
        PM_DEBUG("%s: PM_ILLEGAL_PARAMETER.", who);
        rc = PM_ILLEGAL_PARAMETER;
    } else if (!pm__lock(policy, who)) {
        rc = PM_LOCK_FAIL;
    } else {
        PMlist_t *rules = rules_of(policy, rule->direction);
        // PM_RULE_FIRST inserts at index 0, ahead of every rule of that direction; PM_RULE_LAST
        // appends.
        rc = position == PM_RULE_FIRST ? PM_list_inesrt_item_before_item(rules, &rule, 0)
                                       : PM_list_append_item(rules, &rule);
        if (rc == PM_OK) {
            pm__remember_dns(policy, rule->apply);
            pm__remember_dns(policy, rule->peer);
        }
        pm__unlock(policy);
    }
    // On any failure the rule never stays in a list and is freed here; on success the list holds
    // it and out only borrows it.
    if (rc != PM_OK) {
        PM_rule_free(rule);
        return rc;
    }
    if (out)
        *out = rule;
    // Runs after the lock is released; its code becomes the call's result even though the rule is
    // already in place.
    return PM_policy_DN_conversion(policy);
}

int PM_policy_delete_rule(_PMpolicy_t *policy, PMrule_t *rule)
{
    static const char who[] = "PM_policy_delete_rule";
    if (!policy || !rule)
        return PM_ILLEGAL_PARAMETER;
    if (!pm__lock(policy, who))
        return PM_LOCK_FAIL;
    int rc = PM_ILLEGAL_PARAMETER;
    PMlist_t *rules = rules_of(policy, rule->direction);
    // The rule is found by pointer identity in the list of its own direction; a rule of the other
    // list or of none gives PM_ILLEGAL_PARAMETER.
    for (int i = 0; i < rules->count; ++i) {
        if (pm__rule(rules, i) == rule) {
            rc = PM_list_destroy_item(rules, i);
            break;
        }
    }
    pm__unlock(policy);
    if (rc != PM_OK)
        PM_DEBUG("%s: PM_ILLEGAL_PARAMETER (no such rule).", who);
    return rc;
}

int PM_policy_delete_rules(_PMpolicy_t *policy)
{
    static const char who[] = "PM_policy_delete_rules";
    if (!policy)
        return PM_ILLEGAL_PARAMETER;
    if (!pm__lock(policy, who))
        return PM_LOCK_FAIL;
    // Each list is emptied from its last item, one removal per pass, until its count is 0.
    for (PMlist_t *rules : {policy->in_rules, policy->out_rules})
        while (rules->count > 0)
            PM_list_destroy_item(rules, rules->count - 1);
    pm__unlock(policy);
    PM_DEBUG("%s: finished successfully.", who);
    return PM_OK;
}

// Whether one of the candidates matches the list through the groups and
// callbacks of the rule's policy.
static bool any_matches(const PMlist_t *candidates, const PMlist_t *list, const PMlist_t *groups,
                        const PMlist_t *ext_groups, const _PMpolicy_t *policy)
{
    // Only a result of 1 from PM_match_names counts as a match; any other value counts as none.
    for (int i = 0; i < candidates->count; ++i)
        if (PM_match_names(pm__name(candidates, i), list, groups, ext_groups, policy->netobj,
                           policy->netobj_ctx, 0) == 1)
            return true;
    return false;
}

// Whether a rule of the list catches connections the copied rule names.
static bool catches(const PMrule_t *rule, const PMrule_t *copy)
{
    const _PMpolicy_t *p = rule->policy;
    // Ports and methods are not compared; services are matched without external groups.
    return any_matches(copy->apply, rule->apply, p->host_groups, p->ext_host_groups, p) &&
           any_matches(copy->peer, rule->peer, p->host_groups, p->ext_host_groups, p) &&
           any_matches(copy->services, rule->services, p->service_groups, nullptr, p);
}

int PM_rules_merge(PMlist_t *rules, const PMlist_t *other)
{
    // With rules equal to other, the list read would grow with each copy inserted into it.
    if (!rules || !other || rules == other)
        return PM_ILLEGAL_PARAMETER;
    for (int i = 0; i < other->count; ++i) {
        PMrule_t *copy = PM_rule_dup(pm__rule(other, i));
        if (!copy)
            return PM_OUT_OF_MEMORY;
        int before = 0;
        // For example, with rules [A, B] and a copy C that B catches but A does not, before stops
        // at 1 and the list becomes [A, C, B]; with no catch, before equals the count and C goes
        // last.
        while (before < rules->count && !catches(pm__rule(rules, before), copy))
            ++before;
        if (before < rules->count) {
            const PMrule_t *r = pm__rule(rules, before);
            PM_DEBUG("PM_rules_merge: rule (%s;%s;%s;%s;%s)\ninserted before(%s;%s;%s;%s;%s)",
                     pm__first_name(copy->apply), pm__first_name(copy->peer), pm__first_name(copy->ports),
                     pm__first_name(copy->services), pm__first_name(copy->methods), pm__first_name(r->apply),
                     pm__first_name(r->peer), pm__first_name(r->ports), pm__first_name(r->services),
                     pm__first_name(r->methods));
        }
        // Copies are inserted one at a time, so later copies are also tested against earlier ones;
        // after a failure the copies already inserted remain.
        int rc = PM_list_inesrt_item_before_item(rules, &copy, before);
        if (rc != PM_OK) {
            PM_rule_free(copy);
            return rc;
        }
    }
    return PM_OK;
}
