// The debug dump of a rulebase, line by line.
#include <arpa/inet.h>

#include <string>
#include <vector>

#include "lea/filter/filter_test_support.h"
#include "lea/filter/nexal_filter_print.h"
#include "lea/lea_test_support.h"
#include "lea/record/nexal_uuid.h"

namespace {

// Builds the five lines that open every predicate in the dump; the numeric attribute is always -1
// because these rules never go through field resolution. The type argument is pasted in raw, so
// callers append whatever the printer emits in the same call, such as the extra newline after
// EQUALS or the bounds label of a range.
std::string head(int negation, const char *name, int dict, const char *type)
{
    return "PREDICATE: negate: " + std::to_string(negation) + "\nPREDICATE: attribute (text): " + name +
           "\nPREDICATE: attribute (numeric): -1\nPREDICATE: dict: " + std::to_string(dict) +
           "\nPREDICATE: pred type: " + type + "\n";
}

// Each test gets an empty rulebase that the fixture alone keeps; a test only adds rules to it and
// must not destroy it.
class FilterPrintTest : public LeaTest {
protected:
    void SetUp() override
    {
        LeaTest::SetUp();
        // Created after the base SetUp, so any debug line from building the rulebase already goes
        // to lines_.
        rulebase = nexal_filter_rulebase_create();
    }
    void TearDown() override
    {
        nexal_filter_rulebase_destroy(rulebase);
        LeaTest::TearDown();
    }
    nexal_filter_rulebase *rulebase = nullptr;
};

TEST_F(FilterPrintTest, DumpsEveryPredicateType)
{
    const char *fields[] = {"src", "dst"};
    // Each of the four words prints as eight hex digits in angle brackets, so 255 appears as
    // 000000ff.
    const nexal_uuid uuid = {{1, 2, 3, 255}};
    // The address is stored in network order, and the dump prints the word as held: on a
    // little-endian host 0x0A000001 reads back as 0x0100000A, which is 16777226.
    nexal_value_ex address = value_of(2, static_cast<intptr_t>(htonl(0x0A000001)));
    // Stored with htons but dumped as 80, so the printer shows ports in host order, unlike the
    // address above.
    nexal_value_ex port = value_of(12, htons(80));
    nexal_value_ex service = value_of(33, reinterpret_cast<intptr_t>("http"));
    nexal_value_ex length = value_of(21, 0xBEEF);
    nexal_value_ex low = value_of(1, 1), high = value_of(1, 9);
    nexal_value_ex id = value_of(39, reinterpret_cast<intptr_t>(&uuid));
    nexal_value_ex *set[] = {&port, &service};

    // Negation 1, action 2 and two field names, which the dump shows as the first three RULE lines
    // and the field list. Field 0 is then set to 5 by hand while field 1 keeps -1.
    nexal_filter_rule *first = nexal_filter_rule_create(1, 2, 2, fields);
    first->field_ids[0] = 5;
    add(first, nexal_filter_predicate_create("src", -1, 0, 0, &address));
    // Dict 0, negation 1, predicate type 1 (BELONGS_TO) and a set of two values; the dump prints
    // the set size before the values in set order.
    add(first, nexal_filter_predicate_create("service", 0, 1, 1, 2, set));
    // Type 8 takes the net address and the subnet as two unsigned varargs, not as values.
    add(first, nexal_filter_predicate_create("dst", 0, 0, 8, 10u, 255u));
    add(first, nexal_filter_predicate_create("msg", 0, 0, 9, "drop"));
    add(rulebase, first);
    // A rule with no field names prints no field list lines at all.
    nexal_filter_rule *second = nexal_filter_rule_create(0, 0);
    // Types 0, 3 and 5 all print EQUALS as the predicate type, and a second line gives the
    // comparison: EQUALS, GREATER or SMALLER.
    add(second, nexal_filter_predicate_create("len", 0, 0, 3, &length));
    add(second, nexal_filter_predicate_create("port", 0, 0, 7, &low, &high));
    // Type 10 takes no value, so only its head is printed.
    add(second, nexal_filter_predicate_create("DONT_CARE_ATTR", 0, 0, 10));
    add(second, nexal_filter_predicate_create("uuid", 0, 0, 5, &id));
    add(rulebase, second);
    nexal_value_ex_destroy_e(&service);
    // Dropped so the comparison covers only what the print call writes.
    lines_.clear();

    // Each entry of expected is one debug call, not one text line, so the test also fixes how the
    // output is split across calls.
    ASSERT_EQ(nexal_filter_rulebase_print(rulebase), 0);
    const std::vector<std::string> expected = {
        "RULEBASE: number of rules is 2\n",
        "RULEBASE: rule 1:\n",
        "RULE: negation: 1\n",
        "RULE: predicate count: 4\n",
        "RULE: action: 2\n\n",
        "RULE: field list count: 2\nRULE: field array:\n",
        "src=5\n",
        "dst=-1\n",
        "RULE: PREDICATE 1:\n",
        head(0, "src", -1, "EQUALS\n"),
        "EQUALS\n",
        "VALUE: vt: 2\nVALUE: value: 16777226\n", // the address word as held
        "RULE: PREDICATE 2:\n",
        head(1, "service", 0, "BELONGS_TO"),
        "PREDICATE: set size: 2\n",
        "VALUE: vt: 12\nVALUE: value: 80\n",
        "VALUE: vt: 33\nVALUE: value: http\n",
        "RULE: PREDICATE 3:\n",
        head(0, "dst", 0, "BELONGS_TO_MASK"),
        "PREDICATE: netaddr: 10\nPREDICATE: subnet: 255\n",
        "RULE: PREDICATE 4:\n",
        head(0, "msg", 0, "CONTAINS_SUBSTRING"),
        "PREDICATE: string: drop\n",
        "RULEBASE: rule 2:\n",
        "RULE: negation: 0\n",
        "RULE: predicate count: 4\n",
        "RULE: action: 0\n\n",
        "RULE: PREDICATE 1:\n",
        head(0, "len", 0, "EQUALS\n"),
        "GREATER\n",
        "VALUE: vt: 21\nVALUE: value: 48879\n",
        "RULE: PREDICATE 2:\n",
        head(0, "port", 0, "BELONGS_TO_RANGE\nPREDICATE: bounds:"),
        "VALUE: vt: 1\nVALUE: value: 1\n",
        "VALUE: vt: 1\nVALUE: value: 9\n",
        "RULE: PREDICATE 3:\n",
        head(0, "DONT_CARE_ATTR", 0, "TRUE"),
        "RULE: PREDICATE 4:\n",
        head(0, "uuid", 0, "EQUALS\n"),
        "SMALLER\n",
        "VALUE: vt: 39\nVALUE: value: <00000001,00000002,00000003,000000ff>\n",
    };
    EXPECT_EQ(lines_, expected);
}

TEST_F(FilterPrintTest, ValueWithoutFilterFormFailsTheDump)
{
    const uint8_t block[2] = {1, 2};
    nexal_value_ex bytes{};
    // Type 22 is set through nexal_value_set with a count and a pointer to the bytes; the filter
    // printer has no form for this type.
    ASSERT_EQ(nexal_value_set(&bytes, 22, 2, reinterpret_cast<intptr_t>(block)), 0);
    nexal_filter_rule *rule = nexal_filter_rule_create(0, 0);
    add(rule, nexal_filter_predicate_create("a", 0, 0, 0, &bytes));
    add(rulebase, rule);
    nexal_value_ex_destroy_e(&bytes);

    // The failure of one value climbs through the rule to the rulebase, and each level logs its
    // own line, checked below.
    EXPECT_EQ(nexal_filter_rulebase_print(rulebase), -1);
    EXPECT_EQ(nexal_errno, -1);
    EXPECT_TRUE(logged("nexal_filter_value_print: unknown value type"));
    EXPECT_TRUE(logged("nexal_filter_rule_print: failed to print predicates"));
    EXPECT_TRUE(logged("nexal_filter_rulebase_print: failed to print rules"));

    // With the gate closed nothing is written, but the failure still counts.
    lines_.clear();
    // Closing the gate is undone by LeaTest::TearDown, which puts back the saved value.
    dodebugprt = 0;
    EXPECT_EQ(nexal_filter_rulebase_print(rulebase), -1);
    EXPECT_TRUE(lines_.empty());
}

} // namespace
