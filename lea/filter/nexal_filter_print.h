// A debug dump of rulebases, rules, predicates and values: each line goes
// through the debug gate. 0, or -1 when something could not be printed.
#pragma once

#include "lea/filter/nexal_filter.h"

int nexal_filter_rulebase_print(const nexal_filter_rulebase *rulebase);
int nexal_filter_rule_print(const nexal_filter_rule *rule);
int nexal_filter_predicate_print(const nexal_filter_predicate *predicate);
int nexal_filter_value_print(const nexal_value_ex *value);
