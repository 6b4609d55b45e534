// Rulebases, rules and predicates: their reference counts, what each
// creator keeps of its arguments, the flags that call for resolution, and
// the refusals.
#include <cstdlib>

#include "lea/filter/filter_test_support.h"
#include "lea/filter/nexal_filter.h"
#include "lea/lea_test_support.h"

namespace {

using FilterObjectsTest = LeaTest;

// Adding an object to its container raises its reference count to 2: the creator holds one and the
// container holds one. Each destroy call below gives up only the creator's reference.
TEST_F(FilterObjectsTest, ContainersKeepWhatTheCreatorReleased)
{
    nexal_value_ex v = value_of(1, 5);
    nexal_filter_rulebase *rulebase = nexal_filter_rulebase_create();
    nexal_filter_rule *rule = nexal_filter_rule_create(0, 0);
    nexal_filter_predicate *predicate = nexal_filter_predicate_create("src", -1, 0, 0, &v);
    ASSERT_EQ(nexal_filter_rule_add_predicate(rule, predicate), 0);
    ASSERT_EQ(nexal_filter_rulebase_add_rule(rulebase, rule), 0);
    EXPECT_EQ(predicate->refcount, 2);
    EXPECT_EQ(rule->refcount, 2);
    nexal_filter_predicate_destroy(predicate);
    nexal_filter_rule_destroy(rule);

    // An iterator keeps its rulebase alive after the last other reference.
    nexal_filter_rule_iter *rules = nexal_filter_rule_iter_create(rulebase);
    nexal_filter_rulebase_destroy(rulebase);
    nexal_filter_rule *got = nexal_filter_rule_iter_get_next(rules);
    ASSERT_EQ(got, rule);
    EXPECT_EQ(nexal_filter_rule_iter_get_next(rules), nullptr);
    // The predicate iterator is created before the rule iterator is destroyed, and the predicate
    // can still be read after that.
    nexal_filter_predicate_iter *predicates = nexal_filter_predicate_iter_create(got);
    nexal_filter_rule_iter_destroy(rules);
    nexal_filter_predicate *first = nexal_filter_predicate_iter_get_next(predicates);
    ASSERT_EQ(first, predicate);
    EXPECT_EQ(nexal_filter_predicate_get_type(first), 0);
    EXPECT_EQ(nexal_filter_predicate_get_attr_id(first), -1);
    // A value built as value_of(1, 5) is read back as the word 5.
    EXPECT_EQ(nexal_filter_predicate_get_single_value(first)->value.word, 5u);
    nexal_filter_predicate_iter_destroy(predicates);
}

TEST_F(FilterObjectsTest, RuleWithoutPredicatesIsRefused)
{
    nexal_filter_rulebase *rulebase = nexal_filter_rulebase_create();
    nexal_filter_rule *rule = nexal_filter_rule_create(1, 1);
    // A rule with no predicates is refused with nexal_errno -1. The caller still holds the rule
    // and destroys it itself.
    EXPECT_EQ(nexal_filter_rulebase_add_rule(rulebase, rule), -1);
    EXPECT_EQ(nexal_errno, -1);
    EXPECT_TRUE(logged("nexal_filter_add_rule: rule doesn't have predicates"));
    EXPECT_EQ(nexal_filter_rulebase_add_rule(rulebase, nullptr), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
    nexal_filter_rule_destroy(rule);
    nexal_filter_rulebase_destroy(rulebase);
}

TEST_F(FilterObjectsTest, FieldListIsCopiedAndHandedOutAsIds)
{
    char src[] = "src";
    const char *names[] = {src, "dst"};
    // The rule copies the field names. Changing src afterwards leaves "src" in the rule. New field
    // ids start at -1 and are marked unresolved.
    nexal_filter_rule *rule = nexal_filter_rule_create(0, 2, 2, names);
    ASSERT_NE(rule, nullptr);
    src[0] = 'x';
    EXPECT_STREQ(rule->field_names[0], "src");
    EXPECT_EQ(rule->name_flags, NEXAL_FILTER_FIELDS_UNRESOLVED);
    rule->field_ids[0] = 7;
    int count = 0;
    int *ids = nullptr;
    // get_action returns the action and hands back a newly allocated copy of the ids, which the
    // caller frees. It is not the rule's own array.
    EXPECT_EQ(nexal_filter_rule_get_action(rule, &count, &ids), 2);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(ids[0], 7);
    EXPECT_EQ(ids[1], -1);
    EXPECT_NE(ids, rule->field_ids);
    free(ids);
    nexal_filter_rule_destroy(rule);

    nexal_filter_rule *plain = nexal_filter_rule_create(0, 1);
    // A rule without fields reports a count of 0 and a null id array.
    EXPECT_EQ(nexal_filter_rule_get_action(plain, &count, &ids), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ids, nullptr);
    // An action of 5, and a null rule, both make get_action return 4.
    plain->action = 5;
    EXPECT_EQ(nexal_filter_rule_get_action(plain, &count, &ids), 4);
    EXPECT_EQ(nexal_filter_rule_get_action(nullptr, &count, &ids), 4);
    nexal_filter_rule_destroy(plain);
}

TEST_F(FilterObjectsTest, RuleCreationRefusals)
{
    const char *with_null[] = {"src", nullptr};
    const char *names[] = {"src"};
    // A negate flag other than 0 or 1 is refused with nexal_errno -1. A field list that is null, a
    // list with a count of 0, and a list holding a null name are all refused with
    // NEXAL_ERR_NULL_ARG.
    EXPECT_EQ(nexal_filter_rule_create(2, 0), nullptr);
    EXPECT_EQ(nexal_errno, -1);
    EXPECT_TRUE(logged("nexal_filter_rule_create_e: negate parameter should be 0 or 1"));
    EXPECT_EQ(nexal_filter_rule_create(0, 3, 1, nullptr), nullptr);
    EXPECT_EQ(nexal_filter_rule_create(0, 3, 0, names), nullptr);
    EXPECT_EQ(nexal_filter_rule_create(0, 3, 2, with_null), nullptr);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
    EXPECT_TRUE(logged("nexal_filter_rule_create_e: invalid array specified as parameter"));
}

// Each type keeps its own operands, copied, and hands them out as stored.
TEST_F(FilterObjectsTest, PredicatesKeepTheirOperandsByType)
{
    nexal_value_ex low = value_of(1, 1), high = value_of(1, 9),
                   host = value_of(32, reinterpret_cast<intptr_t>("gw"));
    nexal_value_ex *set[] = {&low, &host};

    // The set holds its own copies, so entry 1 is not &host but still reads "gw". Because that
    // member is symbolic, the predicate is marked as having unresolved values.
    nexal_filter_predicate *belongs = nexal_filter_predicate_create("src", 0, 1, 1, 2, set);
    ASSERT_NE(belongs, nullptr);
    EXPECT_EQ(nexal_filter_predicate_get_set_size(belongs), 2);
    nexal_value_ex **values = nexal_filter_predicate_get_value_set(belongs);
    EXPECT_NE(values[1], &host);
    EXPECT_STREQ(values[1]->value.text, "gw");
    EXPECT_EQ(belongs->values_unresolved, 1);
    EXPECT_EQ(nexal_filter_predicate_get_negate(belongs), 1);

    // A range of two plain words leaves nothing to resolve.
    nexal_filter_predicate *range = nexal_filter_predicate_create("port", 0, 0, 7, &low, &high);
    nexal_value_ex *a = nullptr, *b = nullptr;
    ASSERT_EQ(nexal_filter_predicate_get_value_pair(range, &a, &b), 0);
    EXPECT_EQ(a->value.word, 1u);
    EXPECT_EQ(b->value.word, 9u);
    EXPECT_EQ(range->values_unresolved, 0);

    // The mask predicate keeps its address and netmask exactly as given, with no byte-order
    // change. Asking it for a set size gives -1 and a log line.
    nexal_filter_predicate *mask = nexal_filter_predicate_create("dst", 0, 0, 8, 0x0000000Au, 0x000000FFu);
    uint32_t address = 0, netmask = 0;
    ASSERT_EQ(nexal_filter_predicate_get_subnet(mask, &address, &netmask), 0);
    EXPECT_EQ(address, 0x0Au);
    EXPECT_EQ(netmask, 0xFFu);
    EXPECT_EQ(nexal_filter_predicate_get_set_size(mask), -1);
    EXPECT_TRUE(logged("nexal_filter_predicate_get_set_size: invalid predicate specified"));

    // A null substring is logged and stored as an empty value of type 17, so the predicate is
    // still created.
    nexal_filter_predicate *substring = nexal_filter_predicate_create("msg", 0, 0, 9, nullptr);
    ASSERT_NE(substring, nullptr);
    EXPECT_EQ(substring->first.value->type, 17u);
    EXPECT_STREQ(substring->first.value->value.text, "");
    EXPECT_TRUE(logged("nexal_filter_predicate_create_e: string parameter is NULL"));

    // Predicate type 11 is unknown and refused. A type 0 predicate with a null value fails because
    // its single value cannot be made.
    EXPECT_EQ(nexal_filter_predicate_create("x", 0, 0, 11), nullptr);
    EXPECT_EQ(nexal_errno, -1);
    EXPECT_TRUE(logged("nexal _filter_pred_create_e: unknown predicate type specified"));
    EXPECT_EQ(nexal_filter_predicate_create("x", 0, 0, 0, nullptr), nullptr);
    EXPECT_TRUE(logged("nexal_filter_predicate_create_e: failed to create single value"));

    for (nexal_filter_predicate *p : {belongs, range, mask, substring})
        nexal_filter_predicate_destroy(p);
    // host is released here because the set made its own copy. The predicates were destroyed
    // first.
    nexal_value_ex_destroy_e(&host);
}

// A predicate's unresolved attribute and symbolic values show in its rule
// and in the rulebase the rule is added to.
TEST_F(FilterObjectsTest, UnresolvedStateReachesTheRulebase)
{
    nexal_value_ex host = value_of(33, reinterpret_cast<intptr_t>("gw"));
    // The predicate's state is set at creation, and adding the predicate to a rule, then the rule
    // to a rulebase, carries the unresolved values and attributes upward.
    nexal_filter_predicate *predicate = nexal_filter_predicate_create("src", 0, 0, 0, &host);
    nexal_value_ex_destroy_e(&host);
    EXPECT_EQ(predicate->name_state, NEXAL_FILTER_ATTRS_UNRESOLVED);
    nexal_filter_rule *rule = nexal_filter_rule_create(0, 0);
    ASSERT_EQ(nexal_filter_rule_add_predicate(rule, predicate), 0);
    EXPECT_EQ(rule->values_unresolved, 1);
    EXPECT_EQ(rule->name_flags, NEXAL_FILTER_ATTRS_UNRESOLVED);
    nexal_filter_rulebase *rulebase = nexal_filter_rulebase_create();
    ASSERT_EQ(nexal_filter_rulebase_add_rule(rulebase, rule), 0);
    EXPECT_EQ(rulebase->values_unresolved, 1);
    EXPECT_EQ(rulebase->names_unresolved, NEXAL_FILTER_ATTRS_UNRESOLVED);
    nexal_filter_predicate_destroy(predicate);
    nexal_filter_rule_destroy(rule);
    nexal_filter_rulebase_destroy(rulebase);
}

} // namespace
