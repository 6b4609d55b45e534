// The wire form of a rulebase: the exact bytes of the register and
// withdraw forms, decoding them back, and the forms a decoder must refuse.
#include <arpa/inet.h>

#include "lea/filter/filter_test_support.h"
#include "lea/filter/nexal_filter_dg.h"
#include "lea/lea_test_support.h"
#include "lea/record/nexal_uuid.h"

namespace {

// The predicate header dsdd.
Bytes pred(int negation, const char *name, int dict, int type)
{
    // The four header items go in the order negation, name, dictionary id, predicate type. The
    // expected bodies and the refusal cases all build their predicates this way.
    return concat({d_item(negation), s_item(name), d_item(dict), d_item(type)});
}

class FilterDgTest : public LeaTest {
protected:
    // Both rulebases are released here, the one the test built and the one read back, so every
    // test path frees them.
    void TearDown() override
    {
        nexal_filter_rulebase_destroy(rulebase);
        nexal_filter_rulebase_destroy(decoded);
        LeaTest::TearDown();
    }

    // Decodes body and checks that the rulebase read back writes the same
    // bytes under the same id.
    void expect_round_trip(Bytes body, int id)
    {
        // A body passes only if decoding reads it as a register form with the given id and uses
        // every byte. Encoding the result again must also give the same bytes.
        _NexalDatagram in = reading(body);
        int operation = -1, read_id = -1;
        ASSERT_EQ(nexal_dg2filter(&in, &decoded, &operation, &read_id), 0);
        EXPECT_EQ(operation, NEXAL_FILTER_REGISTER);
        EXPECT_EQ(read_id, id);
        // The cursor reaching the length shows that no bytes are left unread after the rulebase.
        EXPECT_EQ(in.cursor, in.length);
        ASSERT_NE(decoded, nullptr);
        WrittenDg again;
        ASSERT_EQ(nexal_filter_rulebase_register(again.get(), decoded, read_id), 0);
        EXPECT_EQ(again.body(), body);
    }

    // Each test starts from a new, empty rulebase.
    nexal_filter_rulebase *rulebase = nexal_filter_rulebase_create();
    nexal_filter_rulebase *decoded = nullptr;
    WrittenDg dg;
};

TEST_F(FilterDgTest, RegisterFormOfOneEqualsRule)
{
    nexal_value_ex address = value_of(2, static_cast<intptr_t>(htonl(0x0A000001)));
    nexal_filter_rule *rule = nexal_filter_rule_create(0, 0);
    add(rule, nexal_filter_predicate_create("src", -1, 0, 0, &address));
    add(rulebase, rule);

    ASSERT_EQ(nexal_filter_rulebase_register(dg.get(), rulebase, 7), 0);
    Bytes expected = concat({d_item(0),
                             d_item(7),
                             d_item(1), // register, id, rules
                             d_item(0),
                             d_item(1),
                             d_item(0),             // negation, predicates, action
                             pred(0, "src", -1, 0), //
                             d_item(2),
                             {0x0A, 0x00, 0x00, 0x01}}); // the value
    EXPECT_EQ(dg.body(), expected);
    expect_round_trip(expected, 7);
}

// A port compared in a filter goes as the two bytes held (network order),
// as in a record datagram.
TEST_F(FilterDgTest, PortValueGoesAsHeld)
{
    // 443 is 0x01BB, and htons stores it so that the datagram carries 01 then BB.
    nexal_value_ex port = value_of(13, htons(443));
    nexal_filter_rule *rule = nexal_filter_rule_create(0, 0);
    add(rule, nexal_filter_predicate_create("s_port", 0, 0, 0, &port));
    add(rulebase, rule);

    ASSERT_EQ(nexal_filter_rulebase_register(dg.get(), rulebase, 1), 0);
    Bytes expected = concat({d_item(0),
                             d_item(1),
                             d_item(1),
                             d_item(0),
                             d_item(1),
                             d_item(0),
                             pred(0, "s_port", 0, 0),
                             d_item(13),
                             {0x01, 0xBB}});
    EXPECT_EQ(dg.body(), expected);
    expect_round_trip(expected, 1);
}

TEST_F(FilterDgTest, WithdrawFormIsTheOperationAndTheId)
{
    // The withdraw form carries only the operation, 1, and the id, with no rules.
    ASSERT_EQ(nexal_filter_rulebase_unregister(dg.get(), 7), 0);
    Bytes expected = concat({d_item(1), d_item(7)});
    EXPECT_EQ(dg.body(), expected);

    _NexalDatagram in = reading(expected);
    int operation = -1, id = -1;
    nexal_filter_rulebase *out = rulebase; // any non-null start, which the read clears
    ASSERT_EQ(nexal_dg2filter(&in, &out, &operation, &id), 0);
    EXPECT_EQ(operation, NEXAL_FILTER_WITHDRAW);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(out, nullptr);
}

TEST_F(FilterDgTest, RegisterFormOfEveryPredicateType)
{
    const char *fields[] = {"src", "dst"};
    const nexal_uuid uuid = {{1, 2, 3, 4}};
    // The set mixes a port (value type 12) with a symbolic host (value type 33) held as a text
    // pointer.
    nexal_value_ex port = value_of(12, htons(80)), gateway = value_of(33, reinterpret_cast<intptr_t>("gw"));
    nexal_value_ex low = value_of(1, -1), high = value_of(21, 0xBEEF),
                   id = value_of(39, reinterpret_cast<intptr_t>(&uuid));
    nexal_value_ex flag = value_of(10, 0x41), size = value_of(16, 300);
    nexal_value_ex *set[] = {&port, &gateway};

    // This rule is negated, has action 3 and names two fields, "src" and "dst". These show up as
    // the rule's header and the field list in the bytes.
    nexal_filter_rule *first = nexal_filter_rule_create(1, 3, 2, fields);
    add(first, nexal_filter_predicate_create("service", 0, 1, 1, 2, set));
    add(first, nexal_filter_predicate_create("dst", 2, 0, 8, htonl(0x0A000000), htonl(0xFFFFFF00)));
    add(first, nexal_filter_predicate_create("msg", 0, 0, 9, "drop"));
    add(rulebase, first);
    nexal_filter_rule *second = nexal_filter_rule_create(0, 1);
    // Predicate types 2 and 10 are created with no operands, and their encodings are just the
    // predicate header.
    add(second, nexal_filter_predicate_create("rule", 0, 0, 2));
    add(second, nexal_filter_predicate_create("len", 0, 0, 7, &low, &high));
    add(second, nexal_filter_predicate_create("DONT_CARE_ATTR", 0, 0, 10));
    add(second, nexal_filter_predicate_create("uuid", 0, 1, 5, &id));
    add(second, nexal_filter_predicate_create("flag", 0, 0, 4, &flag));
    add(second, nexal_filter_predicate_create("size", 0, 0, 6, &size));
    add(rulebase, second);
    // The gateway is released before encoding. The bytes still carry "gw", so the set kept its own
    // copy.
    nexal_value_ex_destroy_e(&gateway);

    // The id 0x01020304 is expected as the four bytes 01 02 03 04.
    ASSERT_EQ(nexal_filter_rulebase_register(dg.get(), rulebase, 0x01020304), 0);
    Bytes expected = concat({
        d_item(0),
        {1, 2, 3, 4},
        d_item(2), //
        d_item(1),
        d_item(3),
        d_item(3), // rule: negated, 3 predicates, action 3
        d_item(2),
        s_item("src"),
        s_item("dst"), // its fields
        pred(1, "service", 0, 1),
        d_item(2), // a set of two
        d_item(12),
        {0x00, 0x50}, // a port as held
        d_item(33),
        s_item("gw"), //
        pred(0, "dst", 2, 8),
        {10, 0, 0, 0, 255, 255, 255, 0}, // address and mask as held
        pred(0, "msg", 0, 9),
        s_item("drop"), //
        d_item(0),
        d_item(6),
        d_item(1),             // rule: 6 predicates, action 1
        pred(0, "rule", 0, 2), //
        pred(0, "len", 0, 7),
        d_item(1),
        d_item(-1), // range from a word
        d_item(21),
        {0xBE, 0xEF},                     // to a 16-bit value
        pred(0, "DONT_CARE_ATTR", 0, 10), //
        pred(1, "uuid", 0, 5),
        d_item(39), //
        d_item(4),
        d_item(1),
        d_item(2),
        d_item(3),
        d_item(4), // the UUID form
        pred(0, "flag", 0, 4),
        d_item(10),
        {0x41}, //
        pred(0, "size", 0, 6),
        d_item(16),
        d_item(300), //
    });
    EXPECT_EQ(dg.body(), expected);
    expect_round_trip(expected, 0x01020304);
    // The decoded rule's fields and values arrive as names and symbols. Until they are resolved,
    // the second field id is -1, both unresolved flags are set, and the "gw" host marks the
    // rulebase's values as unresolved.
    nexal_filter_rule_iter *rules = nexal_filter_rule_iter_create(decoded);
    nexal_filter_rule *rule = nexal_filter_rule_iter_get_next(rules);
    nexal_filter_rule_iter_destroy(rules);
    EXPECT_EQ(rule->field_ids[1], -1);
    EXPECT_EQ(rule->name_flags, NEXAL_FILTER_FIELDS_UNRESOLVED | NEXAL_FILTER_ATTRS_UNRESOLVED);
    EXPECT_EQ(decoded->values_unresolved, 1);
}

TEST_F(FilterDgTest, EncoderRefusals)
{
    // A null rulebase fails with NEXAL_ERR_NULL_ARG. An empty rulebase fails with nexal_errno -1,
    // and nothing is written to the datagram.
    EXPECT_EQ(nexal_filter_rulebase_register(dg.get(), nullptr, 1), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
    EXPECT_EQ(nexal_filter_rulebase_register(dg.get(), rulebase, 1), -1);
    EXPECT_EQ(nexal_errno, -1);
    EXPECT_TRUE(logged("nexal_filter_rulebase_register: rulebase has no rules"));
    EXPECT_TRUE(dg.body().empty());

    // A value with no filter form fails the rule and the rulebase.
    const uint8_t block[2] = {1, 2};
    nexal_value_ex bytes{};
    // Value type 22, a two-byte block, has no filter form. Each level logs its own failure on the
    // way up, from the value to the rule to the rulebase to the register call.
    ASSERT_EQ(nexal_value_set(&bytes, 22, 2, reinterpret_cast<intptr_t>(block)), 0);
    nexal_filter_rule *rule = nexal_filter_rule_create(0, 0);
    add(rule, nexal_filter_predicate_create("a", 0, 0, 0, &bytes));
    add(rulebase, rule);
    nexal_value_ex_destroy_e(&bytes);
    EXPECT_EQ(nexal_filter_rulebase_register(dg.get(), rulebase, 1), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_DG_SHORT_WRITE);
    for (const char *line :
         {"nexal_value2dg: unknown value type", "nexal_rule2dg: failed to add predicates to dg",
          "nexal_filter2dg: failed to add rules to dg", "nexal_filter_register: filter serialization failed"})
        EXPECT_TRUE(logged(line)) << line;

    // So does a datagram that fills up.
    char small[20];
    _NexalDatagram full{};
    // The 20-byte buffer cannot hold the rulebase's bytes. nexal_errno is cleared first so the
    // check sees the error from this call alone.
    dg_init(&full, nullptr, 0x40f, small, sizeof small);
    nexal_errno = 0;
    EXPECT_EQ(nexal_filter_rulebase_register(&full, rulebase, 1), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_DG_SHORT_WRITE);
}

// Forms a decoder must refuse, each leaving no rulebase behind. Counts
// from the peer are bounded by the bytes that remain before anything is
// allocated for them.
TEST_F(FilterDgTest, DecoderRefusals)
{
    // head is a register operation with id 7. rule0 is a rule header with no negation, one
    // predicate and action 0. exists is a type 2 predicate, which carries no operand bytes, so
    // rule0 followed by exists makes one complete rule.
    const Bytes head = concat({d_item(0), d_item(7)});
    const Bytes one_rule = concat({head, d_item(1)});
    const Bytes exists = pred(0, "a", 0, 2);
    const Bytes rule0 = concat({d_item(0), d_item(1), d_item(0)});
    // Several cases give counts that the remaining bytes cannot hold. These are 3 rules with bytes
    // for one, 0x10000000 fields, and a set of 0x7FFFFFFF. Each is refused from the count alone,
    // before the elements are read.
    const struct {
        const char *name;
        Bytes body;
        const char *line;
    } cases[] = {
        {"cut header", d_item(0), "nexal_dg2filter: failed to extract filter from datagram"},
        {"operation 2", concat({d_item(2), d_item(7)}), "nexal_dg2filter: invalid action specified"},
        {"no rule count", head, "nexal_dg2filter: failed to extract rule count from datagram"},
        {"more rules than bytes", concat({head, d_item(3), rule0, exists}),
         "nexal_dg2filter: invalid rule count read from datagram"},
        {"no rules", concat({head, d_item(0)}), "nexal_dg2filter: invalid rule count read from datagram"},
        {"negative rule count", concat({head, d_item(-1)}),
         "nexal_dg2filter: invalid rule count read from datagram"},
        {"cut second rule", concat({head, d_item(2), rule0, exists, d_item(0), d_item(1)}),
         "nexal_dg2rule: failed to extract rule from datagram"},
        {"action 4", concat({one_rule, d_item(0), d_item(1), d_item(4), exists}),
         "nexal_dg2rule: invalid action read from datagram"},
        {"negation 2", concat({one_rule, d_item(2), d_item(1), d_item(0), exists}),
         "nexal_rule2dg: failed to create rule object"},
        {"field count 0", concat({one_rule, d_item(0), d_item(1), d_item(2), d_item(0), exists}),
         "nexal_dg2rule: invalid field count read from datagram"},
        {"more fields than bytes",
         concat({one_rule, d_item(0), d_item(1), d_item(2), d_item(0x10000000), exists}),
         "nexal_dg2rule: invalid field count read from datagram"},
        {"cut field name",
         concat({one_rule, d_item(0), d_item(1), d_item(3), d_item(2), s_item("a"), d_item(5)}),
         "nexal_dg2rule: failed to read fields from datagram"},
        {"more predicates than bytes", concat({one_rule, d_item(0), d_item(2), d_item(0), exists}),
         "nexal_dg2rule: invalid predicate count read from datagram"},
        {"rule without predicates", concat({one_rule, d_item(0), d_item(0), d_item(0)}),
         "nexal_filter_add_rule: rule doesn't have predicates"},
        {"predicate type 11", concat({one_rule, rule0, pred(0, "a", 0, 11)}),
         "nexal_dg2predicate: unknown predicate type specified in datagram"},
        {"predicate name without NUL", concat({one_rule, rule0, d_item(0), d_item(12), Bytes(12, 'a')}),
         "nexal_dg2predicate: failed to extract predicate from datagram"},
        {"larger set than bytes",
         concat({one_rule, rule0, pred(0, "a", 0, 1), d_item(0x7FFFFFFF), d_item(1)}),
         "nexal_dg2predicate: invalid array size read from datagram"},
        {"cut set", concat({one_rule, rule0, pred(0, "a", 0, 1), d_item(2), d_item(1), d_item(5), d_item(1)}),
         "nexal_dg2predicate: failed to extract array elements from datagram"},
        {"cut range", concat({one_rule, rule0, pred(0, "a", 0, 7), d_item(1), d_item(5)}),
         "nexal_dg2predicate: failed to extract range limits from datagram"},
        {"cut mask", concat({one_rule, rule0, pred(0, "a", 0, 8), d_item(1)}),
         "nexal_dg2predicate: failed to extract mask information from datagram"},
        {"cut substring", concat({one_rule, rule0, pred(0, "a", 0, 9), d_item(3), {'a'}}),
         "nexal_dg2predicate: failed to extract string from datagram"},
        {"block value", concat({one_rule, rule0, pred(0, "a", 0, 0), d_item(22), d_item(0)}),
         "nexal_dg2value: unknown virtual type specified"},
        {"UUID of three words",
         concat(
             {one_rule, rule0, pred(0, "a", 0, 0), d_item(39), d_item(3), d_item(1), d_item(2), d_item(3)}),
         "nexal_dg2value: failed to read value from datagram"},
    };
    // Each case clears the captured log lines, so the check sees only that case's message. out
    // starts non-null, so a refused read is shown to leave it null.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lines_.clear();
        Bytes body = c.body;
        _NexalDatagram in = reading(body);
        nexal_filter_rulebase *out = rulebase;
        int operation = -1, id = -1;
        EXPECT_EQ(nexal_dg2filter(&in, &out, &operation, &id), -1);
        EXPECT_EQ(out, nullptr);
        EXPECT_TRUE(logged(c.line));
    }
    // A null datagram is refused and logged before any output is touched.
    EXPECT_EQ(nexal_dg2filter(nullptr, &decoded, nullptr, nullptr), -1);
    EXPECT_TRUE(logged("nexal_dg2filter: passed NULL parameters"));
}

} // namespace
