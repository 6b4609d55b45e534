// What the tests of filters share: a value of a type, and building a
// rulebase from rules and rules from predicates.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "lea/filter/nexal_filter.h"
#include "lea/record/nexal_value.h"

// A value of the type with its first field set.
inline nexal_value_ex value_of(uint32_t type, intptr_t first)
{
    nexal_value_ex v{};
    nexal_value_ex_set(&v, type, first, 0);
    return v;
}

// Adds the predicate to the rule, which alone keeps it.
inline void add(nexal_filter_rule *rule, nexal_filter_predicate *predicate)
{
    ASSERT_NE(predicate, nullptr);
    nexal_filter_rule_add_predicate(rule, predicate);
    nexal_filter_predicate_destroy(predicate);
}

// Adds the rule to the rulebase, which alone keeps it.
inline void add(nexal_filter_rulebase *rulebase, nexal_filter_rule *rule)
{
    ASSERT_NE(rule, nullptr);
    nexal_filter_rulebase_add_rule(rulebase, rule);
    nexal_filter_rule_destroy(rule);
}
