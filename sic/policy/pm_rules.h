// Rules of the policy: which methods a connection of one direction may use
// between given sources and destinations, on given ports and services.
#pragma once

#include "sic/policy/pm_list.h"
#include "sic/policy/pm_policy.h"

// Directions of rules and queries. Inbound: the peer connected to this
// entity; outbound: this entity connects to the peer.
enum { PM_INBOUND = 0, PM_OUTBOUND = 1 };

// Positions of PM_policy_add_rule.
enum { PM_RULE_FIRST = 0, PM_RULE_LAST = 1 };

// The input of a new rule; its texts are own copies.
struct PMmatch_pattern_t {
    char *src; // the apply-to names
    char *dst; // the peer names
    int direction;
    char *ports;
    char *services;
};

// The source defaults to "ANY"; destination, ports and services are
// required and the direction is 0 or 1. None on failure.
PMmatch_pattern_t *PM_match_pattern_init(const char *src, const char *dst, int direction, const char *ports,
                                         const char *services);
void PM_match_pattern_free(PMmatch_pattern_t *pattern);

struct PMrule_t {
    int direction;
    PMlist_t *peer;      // destination names
    PMlist_t *apply;     // source names
    PMlist_t *ports;     // decimal texts
    PMlist_t *services;  // service names
    PMlist_t *methods;   // method names, in the order of preference
    _PMpolicy_t *policy; // whose groups and callbacks match this rule
};

// A new rule, or none: source and destination names (a DN as one name,
// else split), ports and services split, the methods copied in order.
PMrule_t *PM_rule_init(_PMpolicy_t *policy, const PMmatch_pattern_t *pattern, int nmethods,
                       const char *const *methods);
void PM_rule_free(PMrule_t *rule);
// An equal, independent copy, or none.
PMrule_t *PM_rule_dup(const PMrule_t *rule);
void PM_rule_print(const PMrule_t *rule);

// Checks the methods (known methods or method groups) and ports (decimal
// or port groups) and puts the rule first (position 0) or last (1) in the
// list of its direction; the new rule is given through out when asked for.
// 0, 9, 5 (no rule can be made), 8, 7, 11.
int PM_policy_add_rule(_PMpolicy_t *policy, const PMmatch_pattern_t *pattern, int nmethods,
                       const char *const *methods, int position, PMrule_t **out);
// Removes and frees that rule; 0, 9 when the policy does not hold it, 11.
int PM_policy_delete_rule(_PMpolicy_t *policy, PMrule_t *rule);
// Empties both rule lists; 0 or 11.
int PM_policy_delete_rules(_PMpolicy_t *policy);
// Inserts a copy of each rule of other before the first rule of rules
// whose source names, destination names and services each match one of
// the copy's, or at the end; 0, 2 or 9.
int PM_rules_merge(PMlist_t *rules, const PMlist_t *other);
