// Filter rulebases: an ordered list of rules, each with a negation flag, an
// action (0-3; actions 2 and 3 carry a list of field names) and a list of
// predicates; each predicate tests one attribute against constant values.
// The same objects travel to a log server and serve a local filter.
//
// Objects are shared by reference count: each creator returns an object
// holding one reference, which its destroy call drops; adding a rule to a
// rulebase or a predicate to a rule takes one more, so the container alone
// keeps the object once its creator has destroyed it. Iterators keep their
// container alive. Failing calls set nexal_errno (4 bad argument, 12 out of
// memory, -1 bad content) and write a debug line naming the call.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "lea/record/nexal_value.h"

struct lst_t;
struct lst_node_t;

enum nexal_filter_predicate_type {
    NEXAL_FILTER_PRED_EQUALS = 0,             // value
    NEXAL_FILTER_PRED_BELONGS_TO = 1,         // count, array of values
    NEXAL_FILTER_PRED_EXISTS = 2,             // nothing
    NEXAL_FILTER_PRED_GREATER = 3,            // value
    NEXAL_FILTER_PRED_GREATER_EQUAL = 4,      // value
    NEXAL_FILTER_PRED_SMALLER = 5,            // value
    NEXAL_FILTER_PRED_SMALLER_EQUAL = 6,      // value
    NEXAL_FILTER_PRED_BELONGS_TO_RANGE = 7,   // low value, high value
    NEXAL_FILTER_PRED_BELONGS_TO_MASK = 8,    // address, mask (32-bit, network order)
    NEXAL_FILTER_PRED_CONTAINS_SUBSTRING = 9, // value of type 17
    NEXAL_FILTER_PRED_TRUE = 10,              // nothing
};

// Name-resolution flags of a rule and a rulebase.
constexpr int NEXAL_FILTER_FIELDS_UNRESOLVED = 1; // some field name has no id
constexpr int NEXAL_FILTER_ATTRS_UNRESOLVED = 2;  // some predicate attribute has no id

union nexal_filter_operand {
    nexal_value_ex *value;   // single values, range bounds, the substring
    nexal_value_ex **values; // the set of BELONGS_TO (second operand)
    int32_t count;           // the set size of BELONGS_TO (first operand)
    uint32_t word;           // address and mask of BELONGS_TO_MASK
};

struct nexal_filter_predicate {
    char *attr_name;
    int32_t attr_id; // -1 until resolved
    int32_t dict_id; // passed through
    int32_t negation;
    nexal_filter_operand first;
    nexal_filter_operand second;
    int32_t type;
    // Plain: owned by the thread of the session's loop that builds, decodes or resolves the filter.
    int32_t refcount;
    int32_t values_unresolved; // 1 when some value has a type from 32 to 36
    int32_t name_state;        // NEXAL_FILTER_ATTRS_UNRESOLVED while attr_id is unresolved, else 0
};

struct nexal_filter_rule {
    lst_t *predicates;
    int32_t action;
    // Plain: owned by the thread of the session's loop, as its predicates are.
    int32_t refcount;
    int32_t field_count; // actions 2 and 3
    char **field_names;
    int32_t *field_ids; // -1 while unresolved
    int32_t negation;
    int32_t values_unresolved;
    int32_t name_flags;
};

struct nexal_filter_rulebase {
    lst_t *rules;
    int32_t values_unresolved; // OR of the rules' flags
    int32_t names_unresolved;  // OR of the rules' name flags
    // Plain: owned by the thread of the session's loop, as its rules are.
    int32_t refcount;
};

struct nexal_filter_rule_iter {
    nexal_filter_rulebase *rulebase;
    lst_node_t *node;
};

struct nexal_filter_predicate_iter {
    nexal_filter_rule *rule;
    lst_node_t *node;
};

nexal_filter_rulebase *nexal_filter_rulebase_create();
int nexal_filter_rulebase_add_ref(nexal_filter_rulebase *rulebase);
void nexal_filter_rulebase_destroy(nexal_filter_rulebase *rulebase);
// Appends a rule, which must hold a predicate.
int nexal_filter_rulebase_add_rule(nexal_filter_rulebase *rulebase, nexal_filter_rule *rule);

// After the action, actions 2 and 3 take (int field count, const char
// *const *names); the names are copied.
nexal_filter_rule *nexal_filter_rule_create(int negation, int action, ...);
nexal_filter_rule *nexal_filter_rule_create_e(int negation, int action, va_list ap);
int nexal_filter_rule_add_ref(nexal_filter_rule *rule);
void nexal_filter_rule_destroy(nexal_filter_rule *rule);
int nexal_filter_rule_add_predicate(nexal_filter_rule *rule, nexal_filter_predicate *predicate);
// The action, or 4 for a bad rule. For actions 2 and 3 the field count and
// a copy of the field ids, which the caller frees; otherwise 0 and null.
int nexal_filter_rule_get_action(const nexal_filter_rule *rule, int *count, int **ids);

// After the type, the operands by type, all copied:
//   0, 3-6  const nexal_value_ex *          1  int count, nexal_value_ex *const *values
//   2, 10   nothing                         7  const nexal_value_ex *low, *high
//   8       uint32_t address, uint32_t mask 9  const char *substring
nexal_filter_predicate *nexal_filter_predicate_create(const char *attr_name, int dict_id, int negation,
                                                      int type, ...);
nexal_filter_predicate *nexal_filter_predicate_create_e(const char *attr_name, int dict_id, int negation,
                                                        int type, va_list ap);
int nexal_filter_predicate_add_ref(nexal_filter_predicate *predicate);
void nexal_filter_predicate_destroy(nexal_filter_predicate *predicate);

// Accessors; the operands are handed out as stored. -1 or null for a null
// predicate or one of another type.
int nexal_filter_predicate_get_type(const nexal_filter_predicate *predicate);
int nexal_filter_predicate_get_attr_id(const nexal_filter_predicate *predicate);
int nexal_filter_predicate_get_negate(const nexal_filter_predicate *predicate);
nexal_value_ex *nexal_filter_predicate_get_single_value(const nexal_filter_predicate *predicate);
int nexal_filter_predicate_get_value_pair(const nexal_filter_predicate *predicate, nexal_value_ex **low,
                                          nexal_value_ex **high);
int nexal_filter_predicate_get_subnet(const nexal_filter_predicate *predicate, uint32_t *address,
                                      uint32_t *mask);
nexal_value_ex **nexal_filter_predicate_get_value_set(const nexal_filter_predicate *predicate);
int nexal_filter_predicate_get_set_size(const nexal_filter_predicate *predicate);

nexal_filter_rule_iter *nexal_filter_rule_iter_create(nexal_filter_rulebase *rulebase);
nexal_filter_rule *nexal_filter_rule_iter_get_next(nexal_filter_rule_iter *iter);
void nexal_filter_rule_iter_destroy(nexal_filter_rule_iter *iter);
nexal_filter_predicate_iter *nexal_filter_predicate_iter_create(nexal_filter_rule *rule);
nexal_filter_predicate *nexal_filter_predicate_iter_get_next(nexal_filter_predicate_iter *iter);
void nexal_filter_predicate_iter_destroy(nexal_filter_predicate_iter *iter);
