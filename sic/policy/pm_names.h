// Name lists of the policy: splitting texts into names, resolving group
// names into their members, and matching a candidate name against a list.
#pragma once

#include "sic/policy/pm_list.h"
#include "sic/policy/pm_policy.h"

// Splits a text into a new list of names (copies): items are separated by
// runs of commas, blanks and tabs; an item that begins with a double quote
// runs to the closing quote (a quote after "=" opens a quoted attribute
// value, whose closing quote is skipped as well). 0, 9 for an unbalanced
// quote, 2.
int PM_split_names(const char *text, const char *title, PMlist_t **out);
// The same, but a text that is a DN is taken as one name.
int PM_names_from_text(const char *text, const char *title, PMlist_t **out);
// A new list, which does not own its names, of the names with every group
// name replaced by the group's members, resolved in turn; members nested
// deeper than 10 groups are left out. Each slot's flag is 1 for the name of
// an external group. Null when memory runs out.
PMlist_t *PM_resolve_groups(const PMlist_t *names, const PMlist_t *groups, const PMlist_t *ext_groups);
// 1 when the candidate matches a name of the list resolved through the
// groups: "ANY"; an external group whose callback admits the candidate;
// else the same entity for a DN candidate, or the same text without regard
// to case. 0 when none matches, -1 when memory runs out.
int PM_match_names(const char *candidate, const PMlist_t *names, const PMlist_t *groups,
                   const PMlist_t *ext_groups, PMnetobj_func_t func, PMnetobj_ctx_func_t func_ctx,
                   int ctx_id);
