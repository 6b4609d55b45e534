// Resolution of a rulebase: names to ids in place, symbolic values into a
// new rulebase that shares what did not change.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "lea/filter/nexal_filter_resolve.h"
#include "lea/lea_test_support.h"

namespace {

// Names known to the test's dictionary; "broken" makes the resolver fail.
int resolve_name(const char *name, int *id, void *context)
{
    // The context is the map handed to nexal_filter_rulebase_resolve_fields, passed through
    // unchanged.
    auto *known = static_cast<std::map<std::string, int> *>(context);
    // A nonzero return without setting id counts as a resolver failure and fails the whole
    // rulebase.
    if (strcmp(name, "broken") == 0)
        return 1;
    auto it = known->find(name);
    *id = it == known->end() ? -1 : it->second;
    return 0;
}

// The value holds the pointer to text as its first field, so the text must outlive the value;
// callers release it with nexal_value_ex_destroy_e.
nexal_value_ex text_value(uint32_t type, const char *text)
{
    nexal_value_ex v{};
    nexal_value_ex_set(&v, type, reinterpret_cast<intptr_t>(text), 0);
    return v;
}

// Once the predicate and the rule are added, the creator's references are dropped, so the returned
// rulebase is their only holder and destroying it releases everything.
nexal_filter_rulebase *one_rule(nexal_filter_rule *rule, nexal_filter_predicate *predicate)
{
    nexal_filter_rulebase *rulebase = nexal_filter_rulebase_create();
    nexal_filter_rule_add_predicate(rule, predicate);
    nexal_filter_rulebase_add_rule(rulebase, rule);
    nexal_filter_predicate_destroy(predicate);
    nexal_filter_rule_destroy(rule);
    return rulebase;
}

// The first predicate of a rulebase's first rule, and that rule.
nexal_filter_predicate *first_predicate(nexal_filter_rulebase *rulebase, nexal_filter_rule **rule = nullptr)
{
    // The iterators are destroyed as soon as the first item is fetched; the returned pointers stay
    // valid because the rulebase still holds the objects.
    nexal_filter_rule_iter *rules = nexal_filter_rule_iter_create(rulebase);
    nexal_filter_rule *r = nexal_filter_rule_iter_get_next(rules);
    nexal_filter_rule_iter_destroy(rules);
    if (rule)
        *rule = r;
    nexal_filter_predicate_iter *predicates = nexal_filter_predicate_iter_create(r);
    nexal_filter_predicate *p = nexal_filter_predicate_iter_get_next(predicates);
    nexal_filter_predicate_iter_destroy(predicates);
    return p;
}

using FilterResolveTest = LeaTest;

// First pass: src is known and gets 5, while dst is not, so both the field and the predicate
// attribute stay -1. The rule carries both unresolved flags and the rulebase's flags mirror them.
// A second pass after dst is known clears everything, and a third pass with a resolver that always
// fails still returns 0.
TEST_F(FilterResolveTest, UnknownNamesStayMarkedForTheNextDictionary)
{
    const char *fields[] = {"src", "dst"};
    // Predicate type 2 on attribute dst, so dst is needed both as a field name and as a predicate
    // attribute.
    nexal_filter_rulebase *rulebase =
        one_rule(nexal_filter_rule_create(0, 2, 2, fields), nexal_filter_predicate_create("dst", 0, 0, 2));
    nexal_filter_rule *rule = nullptr;
    nexal_filter_predicate *predicate = first_predicate(rulebase, &rule);

    std::map<std::string, int> known = {{"src", 5}};
    ASSERT_EQ(nexal_filter_rulebase_resolve_fields(rulebase, resolve_name, &known), 0);
    EXPECT_EQ(rule->field_ids[0], 5);
    EXPECT_EQ(rule->field_ids[1], -1);
    EXPECT_EQ(predicate->attr_id, -1);
    EXPECT_EQ(rule->name_flags, NEXAL_FILTER_FIELDS_UNRESOLVED | NEXAL_FILTER_ATTRS_UNRESOLVED);
    EXPECT_EQ(rulebase->names_unresolved, rule->name_flags);
    EXPECT_TRUE(logged("nexal_filter_predicate_resolve_fields: attr dst resolved to id -1"));

    known["dst"] = 6;
    ASSERT_EQ(nexal_filter_rulebase_resolve_fields(rulebase, resolve_name, &known), 0);
    EXPECT_EQ(rule->field_ids[1], 6);
    EXPECT_EQ(predicate->attr_id, 6);
    EXPECT_EQ(predicate->name_state, 0);
    EXPECT_EQ(rulebase->names_unresolved, 0);

    // Nothing is left to resolve: the resolver is not asked again.
    ASSERT_EQ(nexal_filter_rulebase_resolve_fields(
                  rulebase, [](const char *, int *, void *) { return 1; }, nullptr),
              0);
    nexal_filter_rulebase_destroy(rulebase);
}

// A resolver failure on one predicate fails its rule and then the rulebase, and each level logs a
// line. A null rulebase fails before any resolving, with NEXAL_ERR_NULL_ARG.
TEST_F(FilterResolveTest, FailingResolverFailsTheRulebase)
{
    std::map<std::string, int> known;
    nexal_filter_rulebase *rulebase =
        one_rule(nexal_filter_rule_create(0, 0), nexal_filter_predicate_create("broken", 0, 0, 10));
    EXPECT_EQ(nexal_filter_rulebase_resolve_fields(rulebase, resolve_name, &known), -1);
    EXPECT_TRUE(logged("nexal_filter_predicate_resolve_fields: failed to resolve field ID"));
    EXPECT_TRUE(logged("nexal_filter_rule_resolve_fields: failed to resolve predicate"));
    EXPECT_TRUE(logged("nexal_filter_rulebase_resolve_fields: failed to resolve rule"));
    EXPECT_EQ(nexal_filter_rulebase_resolve_fields(nullptr, resolve_name, &known), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
    nexal_filter_rulebase_destroy(rulebase);
}

// The test's value resolver: "three" gives three addresses, "one" a single
// one, "none" nothing, a long text one value holding its length, anything
// else fails.
int resolve_value(const char *text, int *count, nexal_value_ex ***values)
{
    // Texts over 100 characters give a single value that holds the text length, so a test can see
    // whether the whole text arrived.
    bool is_long = strlen(text) > 100;
    int n = 0;
    if (strcmp(text, "three") == 0)
        n = 3;
    else if (strcmp(text, "one") == 0 || is_long)
        n = 1;
    else if (strcmp(text, "none") != 0)
        return 1;
    *count = n;
    *values = static_cast<nexal_value_ex **>(malloc(3 * sizeof(nexal_value_ex *)));
    for (int i = 0; i < n; ++i) {
        (*values)[i] = nexal_value_ex_create();
        // Short texts give words 10, 11, 12, …, so the order of the expanded values can be seen.
        nexal_value_ex_set((*values)[i], 2, is_long ? static_cast<intptr_t>(strlen(text)) : 10 + i, 0);
    }
    return 0;
}

// Indexed by value type; only type 32 has a resolver, so values of any other type, such as 33 or
// 34, are left as they are.
struct Resolvers {
    nexal_filter_value_resolver table[NEXAL_VALUE_TYPE_MAX + 1] = {};
    Resolvers() { table[32] = resolve_value; }
};

// The set of three, x and none expands in order to 10, 11, 12 followed by x, with nothing added
// for none: a size of 4 from 3 elements. The result is a new predicate in a new rulebase that
// keeps the attribute id, dict and negation.
TEST_F(FilterResolveTest, SetElementsBecomeAllTheirValuesInOrder)
{
    Resolvers resolvers;
    nexal_value_ex three = text_value(32, "three"), none = text_value(32, "none"),
                   other = text_value(33, "x");
    nexal_value_ex *set[] = {&three, &other, &none};
    // Dict 4, negation 1, predicate type 1 and three set elements.
    nexal_filter_predicate *predicate = nexal_filter_predicate_create("src", 4, 1, 1, 3, set);
    predicate->attr_id = 9;
    nexal_filter_rulebase *rulebase = one_rule(nexal_filter_rule_create(0, 0), predicate);

    nexal_filter_rulebase *resolved = nullptr;
    ASSERT_EQ(nexal_filter_rulebase_resolve_values(rulebase, &resolved, resolvers.table), 0);
    ASSERT_NE(resolved, rulebase);
    nexal_filter_predicate *p = first_predicate(resolved);
    ASSERT_NE(p, first_predicate(rulebase));
    ASSERT_EQ(nexal_filter_predicate_get_set_size(p), 4);
    nexal_value_ex **values = nexal_filter_predicate_get_value_set(p);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(values[i]->value.word, 10u + i);
    EXPECT_STREQ(values[3]->value.text, "x");
    EXPECT_EQ(p->attr_id, 9);
    EXPECT_EQ(p->dict_id, 4);
    EXPECT_EQ(p->negation, 1);
    nexal_filter_rulebase_destroy(resolved);
    nexal_filter_rulebase_destroy(rulebase);
    for (nexal_value_ex *v : set)
        nexal_value_ex_destroy_e(v);
}

// Single-value types (0 and 3) and both range bounds (type 7) must resolve to exactly one value.
// "three" gives an invalid-resolution failure, a resolver failure gives a different line, and a
// failed rulebase leaves resolved null.
TEST_F(FilterResolveTest, SingleAndRangeValuesMustResolveToOne)
{
    Resolvers resolvers;
    nexal_value_ex three = text_value(32, "three"), one = text_value(32, "one"), broken = text_value(32, "?");
    const struct {
        const char *name;
        nexal_filter_predicate *predicate;
        int rc;
        const char *line;
    } cases[] = {
        {"greater of three", nexal_filter_predicate_create("a", 0, 0, 3, &three), -1,
         "invalid resolution for 1 parameter predicate"},
        {"equals of a failing text", nexal_filter_predicate_create("a", 0, 0, 0, &broken), -1,
         "resolution failed for single value of type 32"},
        {"range with a bound of three", nexal_filter_predicate_create("a", 0, 0, 7, &one, &three), -1,
         "invalid resolution for 2 parameter predicate"},
        {"range of failing bounds", nexal_filter_predicate_create("a", 0, 0, 7, &broken, &one), -1,
         "resolution failed for range value of type 32"},
        {"range of ones", nexal_filter_predicate_create("a", 0, 0, 7, &one, &one), 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        nexal_filter_rulebase *rulebase = one_rule(nexal_filter_rule_create(0, 0), c.predicate);
        nexal_filter_rulebase *resolved = nullptr;
        EXPECT_EQ(nexal_filter_rulebase_resolve_values(rulebase, &resolved, resolvers.table), c.rc);
        // In the success case the empty text matches any kept line, and lines_ is not cleared
        // between cases, so this also passes on a line logged by an earlier case.
        EXPECT_TRUE(logged(c.line));
        if (c.rc == 0) {
            nexal_value_ex *low = nullptr, *high = nullptr;
            // Both bounds resolve "one" to the single word 10 of type 2.
            nexal_filter_predicate_get_value_pair(first_predicate(resolved), &low, &high);
            EXPECT_EQ(low->type, 2u);
            EXPECT_EQ(high->value.word, 10u);
        } else {
            EXPECT_EQ(resolved, nullptr);
        }
        nexal_filter_rulebase_destroy(resolved);
        nexal_filter_rulebase_destroy(rulebase);
    }
    for (nexal_value_ex *v : {&three, &one, &broken})
        nexal_value_ex_destroy_e(v);
}

// Rules and predicates with nothing to resolve are shared, and a rulebase
// with nothing to resolve is handed back itself.
TEST_F(FilterResolveTest, UnchangedObjectsAreShared)
{
    // The plain rule holds only a type 1 word, which needs nothing, so it is shared as is. In the
    // other rule, the type 34 predicate has no resolver and is shared, while the type 32 predicate
    // resolves and forces a copy of the rule.
    Resolvers resolvers;
    nexal_value_ex word{}, one = text_value(32, "one"), unresolvable = text_value(34, "x");
    nexal_value_ex_set(&word, 1, 5, 0);
    const char *fields[] = {"src"};
    nexal_filter_rulebase *rulebase = nexal_filter_rulebase_create();
    nexal_filter_rule *plain = nexal_filter_rule_create(0, 0);
    nexal_filter_rule *symbolic = nexal_filter_rule_create(1, 3, 1, fields);
    nexal_filter_rule_add_predicate(plain, nexal_filter_predicate_create("a", 0, 0, 0, &word));
    nexal_filter_rule_add_predicate(symbolic, nexal_filter_predicate_create("b", 0, 0, 5, &unresolvable));
    nexal_filter_rule_add_predicate(symbolic, nexal_filter_predicate_create("c", 0, 0, 4, &one));
    // The creator's references go: the containers alone hold the objects.
    for (nexal_filter_rule *rule : {plain, symbolic}) {
        nexal_filter_predicate_iter *it = nexal_filter_predicate_iter_create(rule);
        while (nexal_filter_predicate *p = nexal_filter_predicate_iter_get_next(it))
            nexal_filter_predicate_destroy(p);
        nexal_filter_predicate_iter_destroy(it);
        nexal_filter_rulebase_add_rule(rulebase, rule);
        nexal_filter_rule_destroy(rule);
    }
    // Still reachable after the rule's own reference was dropped, because the rulebase holds it;
    // the copy must carry this id over.
    symbolic->field_ids[0] = 3;

    nexal_filter_rulebase *resolved = nullptr;
    ASSERT_EQ(nexal_filter_rulebase_resolve_values(rulebase, &resolved, resolvers.table), 0);
    nexal_filter_rule_iter *it = nexal_filter_rule_iter_create(resolved);
    EXPECT_EQ(nexal_filter_rule_iter_get_next(it), plain);
    nexal_filter_rule *copy = nexal_filter_rule_iter_get_next(it);
    nexal_filter_rule_iter_destroy(it);
    ASSERT_NE(copy, symbolic);
    EXPECT_EQ(copy->negation, 1);
    EXPECT_EQ(copy->action, 3);
    EXPECT_EQ(copy->field_ids[0], 3);
    nexal_filter_predicate_iter *predicates = nexal_filter_predicate_iter_create(copy);
    nexal_filter_predicate *kept = nexal_filter_predicate_iter_get_next(predicates);
    nexal_filter_predicate *changed = nexal_filter_predicate_iter_get_next(predicates);
    nexal_filter_predicate_iter_destroy(predicates);
    // Held by both the original rule and its copy.
    EXPECT_EQ(kept->refcount, 2);
    EXPECT_EQ(changed->first.value->type, 2u);
    // The original rulebase is kept alive because plain is reused below.
    nexal_filter_rulebase_destroy(resolved);

    // A rulebase with nothing to resolve comes back itself.
    nexal_filter_rulebase *same = nexal_filter_rulebase_create();
    // plain now belongs to two rulebases.
    nexal_filter_rulebase_add_rule(same, plain);
    ASSERT_EQ(nexal_filter_rulebase_resolve_values(same, &resolved, resolvers.table), 0);
    EXPECT_EQ(resolved, same);
    // Handing back the same rulebase adds a reference, so both this handle and same must be
    // destroyed.
    EXPECT_EQ(same->refcount, 2);
    nexal_filter_rulebase_destroy(resolved);
    nexal_filter_rulebase_destroy(same);
    nexal_filter_rulebase_destroy(rulebase);
    for (nexal_value_ex *v : {&word, &one, &unresolvable})
        nexal_value_ex_destroy_e(v);
}

// 150 characters, past the resolver's 100-character threshold; getting the word 150 back shows
// that nothing cut the text.
TEST_F(FilterResolveTest, LongTextReachesTheResolverWhole)
{
    Resolvers resolvers;
    std::string text(150, 'h');
    nexal_value_ex long_text = text_value(32, text.c_str());
    nexal_filter_rulebase *rulebase =
        one_rule(nexal_filter_rule_create(0, 0), nexal_filter_predicate_create("a", 0, 0, 0, &long_text));
    nexal_filter_rulebase *resolved = nullptr;
    ASSERT_EQ(nexal_filter_rulebase_resolve_values(rulebase, &resolved, resolvers.table), 0);
    EXPECT_EQ(nexal_filter_predicate_get_single_value(first_predicate(resolved))->value.word, 150u);
    nexal_filter_rulebase_destroy(resolved);
    nexal_filter_rulebase_destroy(rulebase);
    nexal_value_ex_destroy_e(&long_text);
}

} // namespace
