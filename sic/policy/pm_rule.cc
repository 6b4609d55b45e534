// Match patterns and rules.
#include <cstdlib>
#include <cstring>

#include "sic/policy/internal/pm_internal.h"
#include "sic/policy/pm_names.h"
#include "sic/policy/pm_rules.h"

// src may be null and then reads "ANY"; dst, ports and services must be given and the direction
// must be PM_INBOUND or PM_OUTBOUND, else none.
PMmatch_pattern_t *PM_match_pattern_init(const char *src, const char *dst, int direction, const char *ports,
                                         const char *services)
{
    if (!dst || !ports || !services || (direction != PM_INBOUND && direction != PM_OUTBOUND)) {
        PM_DEBUG("PM_match_pattern_init: PM_ILLEGAL_PARAMETER.");
        return nullptr;
    }
    auto *pattern = static_cast<PMmatch_pattern_t *>(calloc(1, sizeof(PMmatch_pattern_t)));
    if (!pattern)
        return nullptr;
    pattern->src = strdup(src ? src : "ANY");
    pattern->dst = strdup(dst);
    pattern->ports = strdup(ports);
    pattern->services = strdup(services);
    pattern->direction = direction;
    // The calloc left every field null, so after any failed strdup the pattern is freed whole
    // through PM_match_pattern_free.
    if (!pattern->src || !pattern->dst || !pattern->ports || !pattern->services) {
        PM_DEBUG("PM_match_pattern_init: PM_OUT_OF_MEMORY.");
        PM_match_pattern_free(pattern);
        return nullptr;
    }
    return pattern;
}

void PM_match_pattern_free(PMmatch_pattern_t *pattern)
{
    if (!pattern)
        return;
    free(pattern->src);
    free(pattern->dst);
    free(pattern->ports);
    free(pattern->services);
    free(pattern);
}

// Each step runs only while rc is PM_OK; the first failing one stops the rest and its code is
// logged.
PMrule_t *PM_rule_init(_PMpolicy_t *policy, const PMmatch_pattern_t *pattern, int nmethods,
                       const char *const *methods)
{
    if (!policy || !pattern || nmethods < 0 || (nmethods > 0 && !methods))
        return nullptr;
    auto *rule = static_cast<PMrule_t *>(calloc(1, sizeof(PMrule_t)));
    if (!rule)
        return nullptr;
    rule->direction = pattern->direction;
    rule->policy = policy;
    // Source and destination go through PM_names_from_text, ports and services through
    // PM_split_names.
    int rc = PM_names_from_text(pattern->src, "apply", &rule->apply);
    if (rc == PM_OK)
        rc = PM_names_from_text(pattern->dst, "peer", &rule->peer);
    if (rc == PM_OK)
        rc = PM_split_names(pattern->ports, "port", &rule->ports);
    if (rc == PM_OK)
        rc = PM_split_names(pattern->services, "srv", &rule->services);
    if (rc == PM_OK)
        rc = (rule->methods = pm__names_new("methods", nmethods)) ? PM_OK : PM_OUT_OF_MEMORY;
    // A null entry among the first nmethods methods fails the rule with PM_ILLEGAL_PARAMETER; the
    // rest keep their order of preference.
    for (int i = 0; rc == PM_OK && i < nmethods; ++i)
        rc = methods[i] ? pm__names_add(rule->methods, methods[i]) : PM_ILLEGAL_PARAMETER;
    if (rc != PM_OK) {
        PM_DEBUG("PM_rule_init: cannot make the rule (%d).", rc);
        // Lists not yet made are still null from the calloc when the half-built rule is freed.
        PM_rule_free(rule);
        return nullptr;
    }
    return rule;
}

void PM_rule_free(PMrule_t *rule)
{
    if (!rule)
        return;
    PM_list_free(rule->peer);
    PM_list_free(rule->apply);
    PM_list_free(rule->ports);
    PM_list_free(rule->services);
    PM_list_free(rule->methods);
    free(rule);
}

PMrule_t *PM_rule_dup(const PMrule_t *rule)
{
    if (!rule)
        return nullptr;
    auto *copy = static_cast<PMrule_t *>(calloc(1, sizeof(PMrule_t)));
    if (!copy)
        return nullptr;
    copy->direction = rule->direction;
    // The policy is shared, not copied; each of the five lists is copied, and one failed copy
    // makes the whole copy fail.
    copy->policy = rule->policy;
    copy->peer = pm__names_copy(rule->peer);
    copy->apply = pm__names_copy(rule->apply);
    copy->ports = pm__names_copy(rule->ports);
    copy->services = pm__names_copy(rule->services);
    copy->methods = pm__names_copy(rule->methods);
    if (!copy->peer || !copy->apply || !copy->ports || !copy->services || !copy->methods) {
        PM_rule_free(copy);
        return nullptr;
    }
    return copy;
}

void PM_rule_print(const PMrule_t *rule)
{
    if (!rule)
        return;
    // Printed in the order of a rule line's fields: source, destination, ports, services, methods.
    PM_DEBUG("Rule:");
    PM_list_print(rule->apply);
    PM_list_print(rule->peer);
    PM_list_print(rule->ports);
    PM_list_print(rule->services);
    PM_list_print(rule->methods);
}
