// Local filtering on a client session: the application's hook drops,
// changes or replaces records before the record handler sees them, and
// its rulebase follows the session's attribute names. Also predicates from
// LEA values and the ids of registrations at the server.
#include <cstring>

#include "lea/adaptor/lea_filter.h"
#include "lea/adaptor/lea_filter_local.h"
#include "lea/client/lea_client_harness.h"
#include "lea/record/nexal_record.h"
#include "lea/value/lea_value_ex.h"

namespace {

// The application's own form of a rulebase: drop records whose attribute
// holds the value.
struct LocalRule {
    // Attribute id the single predicate names; it is -1 while the session has no name for it.
    int attr_id;
    // Four-byte value that drops a record when the field holds it.
    uint32_t value;
};

// Chooses what hook does with each record: filter by the rule, hide attribute 1, replace the
// record, or fail.
enum class HookMode { filter, hide_a1, replace, fail };

// State shared by the callbacks, which have no other way to reach the test. SetUp resets it before
// each test.
struct App {
    std::vector<int> converted_ids; // the attribute id each conversion saw
    int destroyed = 0;
    HookMode mode = HookMode::filter;
    std::vector<std::vector<int>> delivered; // per record, its attribute ids
    std::vector<std::vector<int32_t>> perms;
};
App app;

// Reads only the first predicate of the first rule and turns it into a LocalRule. The session
// stores the result in local and later passes it to hook and to destroy.
int convert(nexal_filter_rulebase *rulebase, void **local)
{
    nexal_filter_rule_iter *rules = nexal_filter_rule_iter_create(rulebase);
    nexal_filter_rule *rule = nexal_filter_rule_iter_get_next(rules);
    nexal_filter_predicate_iter *predicates = nexal_filter_predicate_iter_create(rule);
    nexal_filter_predicate *predicate = nexal_filter_predicate_iter_get_next(predicates);
    auto *form = new LocalRule{nexal_filter_predicate_get_attr_id(predicate),
                               nexal_filter_predicate_get_single_value(predicate)->value.word};
    nexal_filter_predicate_iter_destroy(predicates);
    nexal_filter_rule_iter_destroy(rules);
    // Records the attribute id as resolved at the time of conversion: -1 before names are known, 3
    // for a3 after them.
    app.converted_ids.push_back(form->attr_id);
    *local = form;
    return LEA_FILTER_EXT_SUCCESS;
}

// Counts each release of a converted form, so tests can see when a rulebase is converted again or
// removed.
void destroy(void *local)
{
    ++app.destroyed;
    delete static_cast<LocalRule *>(local);
}

// The record passed in is the default result. Setting result to nullptr drops the record, and
// returning -1 fails the datagram.
int hook(void *local, nexalrecord *record, nexalrecord **result)
{
    const auto *rule = static_cast<const LocalRule *>(local);
    *result = record;
    switch (app.mode) {
    case HookMode::fail:
        return -1;
    case HookMode::hide_a1:
        // Status 1 hides the field from delivery, so only a3 reaches the handler.
        nexalrecord_field_status_set(record, nexalrecord_table_field_get(record, 1), 1);
        return LEA_FILTER_EXT_SUCCESS;
    case HookMode::replace: {
        *result = nexalrecord_create();
        nexal_value_ex *value = nexal_value_ex_create();
        nexal_value_ex_set(value, 17, reinterpret_cast<intptr_t>("replaced"), 0);
        nexalrecord_add_value(*result, -1, 9, value);
        nexal_value_ex_destroy(value);
        return LEA_FILTER_EXT_SUCCESS;
    }
    case HookMode::filter:
        break;
    }
    // Filter mode drops the record when the rule's attribute is present and its word equals the
    // rule's value, so a3 = 5 is dropped and a3 = 6 passes.
    nexalfield *field = nexalrecord_table_field_get(record, rule->attr_id);
    if (field && field->value->value.word == rule->value)
        *result = nullptr;
    return LEA_FILTER_EXT_SUCCESS;
}

// Keeps the attribute ids of each delivered record and its permutation, read up to the -2 end
// mark. A null permutation is kept as an empty one.
int deliver_record(_NexalSession *, lea_record_type *record, int32_t *perm)
{
    std::vector<int> ids;
    for (int i = 0; i < record->count; ++i)
        ids.push_back(record->fields[i].attr_id);
    app.delivered.push_back(ids);
    std::vector<int32_t> p;
    for (int i = 0; perm && perm[i] != -2; ++i)
        p.push_back(perm[i]);
    app.perms.push_back(p);
    return 0;
}

class LocalFilterTest : public LeaTest {
protected:
    void SetUp() override
    {
        LeaTest::SetUp();
        app = App{};
        client.set_handler(LEA_RECORD_HANDLER, deliver_record);
    }
    void TearDown() override
    {
        nexal_filter_rulebase_destroy(rulebase);
        LeaTest::TearDown();
    }
    // A rulebase of one rule: attribute name equals the integer value.
    void make_rulebase(const char *name, int value)
    {
        lea_value_ex *v = lea_value_ex_create();
        lea_value_ex_set(v, 5, value);
        nexal_filter_predicate *predicate =
            lea_filter_predicate_create(name, -1, 0, NEXAL_FILTER_PRED_EQUALS, v);
        lea_value_ex_destroy(v);
        nexal_filter_rule *rule = lea_filter_rule_create(0);
        ASSERT_EQ(lea_filter_rule_add_predicate(rule, predicate), 0);
        rulebase = lea_filter_rulebase_create();
        ASSERT_EQ(lea_filter_rulebase_add_rule(rulebase, rule), 0);
        lea_filter_rule_destroy(rule);
        lea_filter_predicate_destroy(predicate);
    }
    // The hook and converter must be defined before the rulebase is set, because setting it runs
    // the converter.
    void install()
    {
        ASSERT_EQ(lea_filter_ext_filtering_hook_define(&client.session, hook, destroy, convert), 0);
        ASSERT_EQ(lea_filter_ext_rulebase_local_set(&client.session, rulebase), 0);
    }
    // A record of integer fields a1 = 1 and a3 = value.
    int feed_record(int value, int extra_type = 0)
    {
        LeaDg record(NEXAL_LEA_RECORD);
        record.put("dd", extra_type ? 3 : 2, 1).put("ddd d", 1, 5, -1, 1).put("ddd d", 3, 5, -1, value);
        if (extra_type == 24) {
            int words[4] = {1, 2, 3, 4};
            record.put("ddd D", 4, 24, -1, 4, words);
        }
        return client.feed(record.get());
    }

    ClientHarness client;
    nexal_filter_rulebase *rulebase = nullptr;
};

TEST_F(LocalFilterTest, TheHookDropsOrPassesEachRecord)
{
    // Ten attribute names are known before the rulebase is set, so a3 already resolves to 3 at
    // conversion.
    ASSERT_EQ(feed_names(client, 10), 0);
    make_rulebase("a3", 5);
    EXPECT_EQ(lea_filter_ext_filtering_hook_exists(&client.session), 1);
    install();
    EXPECT_EQ(lea_filter_ext_filtering_hook_exists(&client.session), 0);
    EXPECT_EQ(app.converted_ids, std::vector<int>{3}) << "the name is resolved before the conversion";
    // a3 = 5 matches and is dropped, while a3 = 6 passes, so exactly one delivery is expected.
    EXPECT_EQ(feed_record(5), 0);
    EXPECT_EQ(feed_record(6), 0);
    ASSERT_EQ(app.delivered.size(), 1u);
    EXPECT_EQ(app.delivered[0], (std::vector<int>{1, 3}));
    // The generic record built for the hook is released once the record has been handled.
    EXPECT_EQ(client.state()->generic, nullptr);
}

TEST_F(LocalFilterTest, TheHooksResultIsWhatIsDelivered)
{
    // Four names give a permutation of four places.
    ASSERT_EQ(feed_names(client, 4), 0);
    make_rulebase("a3", 5);
    install();
    app.mode = HookMode::hide_a1;
    EXPECT_EQ(feed_record(6), 0);
    app.mode = HookMode::replace;
    EXPECT_EQ(feed_record(6), 0);
    ASSERT_EQ(app.delivered.size(), 2u);
    EXPECT_EQ(app.delivered[0], std::vector<int>{3}) << "a hidden field is not delivered";
    // After a1 is hidden, a3 is the first delivered field, so place 3 holds 0 and the rest hold
    // -1.
    EXPECT_EQ(app.perms[0], (std::vector<int32_t>{-1, -1, -1, 0})) << "the permutation follows the delivery";
    EXPECT_EQ(app.delivered[1], std::vector<int>{9});
    // Attribute 9 lies outside the four names, so no place points at the replaced record's field.
    EXPECT_EQ(app.perms[1], (std::vector<int32_t>{-1, -1, -1, -1}));
}

TEST_F(LocalFilterTest, AFilterThatFailsEndsTheSession)
{
    make_rulebase("a3", 5);
    install();
    app.mode = HookMode::fail;
    EXPECT_EQ(feed_record(6), -1);
    EXPECT_TRUE(logged("lea_client_demultiplex_datagram: filtering failed"));
    app.mode = HookMode::filter;
    // The hook passes the record, but its UUID field cannot go back to LEA form, so the datagram
    // fails.
    EXPECT_EQ(feed_record(6, 24), -1) << "a UUID has no LEA record form";
    EXPECT_TRUE(logged("failed to convert nexal record to LEA record"));
    EXPECT_TRUE(app.delivered.empty());
}

TEST_F(LocalFilterTest, TheRulebaseFollowsTheAttributeNamesAndCanBeRemoved)
{
    // Installed before any names arrive, so the conversion sees attribute id -1.
    make_rulebase("a3", 5);
    install();
    EXPECT_EQ(feed_names(client, 10), 0);
    // The arrival of names converts the rulebase again and releases the first form, which makes
    // destroyed 1.
    EXPECT_EQ(app.converted_ids, (std::vector<int>{-1, 3})) << "converted again once the names arrive";
    EXPECT_EQ(app.destroyed, 1);
    // With a3 now resolved, a3 = 5 is dropped.
    EXPECT_EQ(feed_record(5), 0);
    EXPECT_TRUE(app.delivered.empty());

    // Removing the rulebase releases the current form, and with no filter later records pass
    // unfiltered.
    ASSERT_EQ(lea_filter_ext_rulebase_local_set(&client.session, nullptr), 0);
    EXPECT_EQ(app.destroyed, 2);
    EXPECT_EQ(feed_record(5), 0);
    EXPECT_EQ(app.delivered.size(), 1u) << "no filter: the record passes";
    EXPECT_EQ(app.destroyed, 2);
}

TEST_F(LocalFilterTest, AHookAndAConverterAreNeeded)
{
    make_rulebase("a3", 5);
    // A null hook is refused outright.
    EXPECT_EQ(lea_filter_ext_filtering_hook_define(&client.session, nullptr, destroy, convert), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
    // A null converter is accepted here but refused when a rulebase is set.
    ASSERT_EQ(lea_filter_ext_filtering_hook_define(&client.session, hook, destroy, nullptr), 0);
    EXPECT_EQ(lea_filter_ext_rulebase_local_set(&client.session, rulebase), -1);
    EXPECT_TRUE(logged("lea_filter_ext_rulebase_local_set: invalid conversion function supplied"));
    // The rulebase's refcount stays at the test's own single reference.
    EXPECT_EQ(rulebase->refcount, 1) << "a refused rulebase is not kept";
    EXPECT_EQ(feed_record(5), 0);
    EXPECT_EQ(app.delivered.size(), 1u);
}

TEST_F(LocalFilterTest, RegistrationsTakeTheSessionsNextId)
{
    // Each registration takes the session's next id, starting at 1.
    make_rulebase("a3", 5);
    int first = 0, second = 0;
    // A connection that sends nothing will do: only the ids are looked at.
    client.comm.type = NEXAL_COMM_VOID;
    EXPECT_EQ(lea_filter_rulebase_register(&client.session, rulebase, &first), 0);
    EXPECT_EQ(lea_filter_rulebase_register(&client.session, rulebase, &second), 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST_F(LocalFilterTest, PredicatesTakeLeaValues)
{
    // A predicate with no name gets the name DONT_CARE_ATTR.
    nexal_filter_predicate *any = lea_filter_predicate_create(nullptr, -1, 0, NEXAL_FILTER_PRED_TRUE);
    ASSERT_NE(any, nullptr);
    EXPECT_STREQ(any->attr_name, "DONT_CARE_ATTR");
    lea_filter_predicate_destroy(any);

    lea_value_ex *ports[2] = {lea_value_ex_create(), lea_value_ex_create()};
    // LEA type 10 becomes generic 12, a two-byte value; 443 is compared as given, with no
    // byte-order change.
    lea_value_ex_set(ports[0], 10, 80);
    lea_value_ex_set(ports[1], 10, 443);
    nexal_filter_predicate *set =
        lea_filter_predicate_create("service", 3, 1, NEXAL_FILTER_PRED_BELONGS_TO, 2, ports);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(nexal_filter_predicate_get_set_size(set), 2);
    EXPECT_EQ(nexal_filter_predicate_get_value_set(set)[1]->type, 12u);
    EXPECT_EQ(nexal_filter_predicate_get_value_set(set)[1]->value.half, 443);
    // The third argument sets negate, here 1.
    EXPECT_EQ(nexal_filter_predicate_get_negate(set), 1);
    lea_filter_predicate_destroy(set);
    lea_value_ex_destroy(ports[0]);
    lea_value_ex_destroy(ports[1]);

    // EXISTS needs an attribute name and is refused without one; operator 11 is refused as
    // NEXAL_ERR_INFO.
    EXPECT_EQ(lea_filter_predicate_create(nullptr, -1, 0, NEXAL_FILTER_PRED_EXISTS), nullptr);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
    EXPECT_EQ(lea_filter_predicate_create("a", -1, 0, 11), nullptr);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_INFO);
}

} // namespace
