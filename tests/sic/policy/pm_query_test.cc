/*
 * Tests of policy queries. They cover which methods a rule yields for a source, destination,
 * direction, port and service, and how rules are added, checked, deleted and merged. They also
 * cover how a default DN rewrites plain names and how a method is chosen between two sides.
 * Policies come from make_policy and rules from add_rule. query returns the answer as Names,
 * {"deny"} when no rule matches. Several tests read the stored rules directly through in_rules,
 * pm__rule and pm__name.
 */
#include "sic/policy/pm_query.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sic/policy/pm_test_support.h"

namespace {

TEST(PMQuery, EmptyPolicyDenies)
{
    // With no rules at all, both directions answer deny.
    Policy policy = make_policy();
    EXPECT_EQ(query(policy.get(), "a", "b", PM_INBOUND, 1, "lea"), Names{"deny"});
    EXPECT_EQ(query(policy.get(), "a", "b", PM_OUTBOUND, 1, "lea"), Names{"deny"});
}

// The inbound rule ME -> ANY on port 18184 for lea with sslca, fwn1.
Policy lea_policy()
{
    Policy policy = make_policy();
    EXPECT_EQ(PM_policy_set_local_names(policy.get(), "local_sic_name, 127.0.0.1"), PM_OK);
    EXPECT_EQ(add_rule(policy.get(), "ME", "ANY", PM_INBOUND, "18184", "lea", {"sslca", "fwn1"}), PM_OK);
    return policy;
}

// Port, direction, source and service must all match. Service names compare without case (LEA).
// The last case differs from the first only in its service.
TEST(PMQuery, FirstMatchingRuleOfTheDirection)
{
    Policy policy = lea_policy();
    struct {
        const char *src;
        int direction;
        int port;
        const char *service;
        Names answer;
    } cases[] = {
        {"local_sic_name", PM_INBOUND, 18184, "lea", {"sslca", "fwn1"}},
        {"127.0.0.1", PM_INBOUND, 18184, "LEA", {"sslca", "fwn1"}},
        {"local_sic_name", PM_INBOUND, 18185, "lea", {"deny"}},
        {"local_sic_name", PM_OUTBOUND, 18184, "lea", {"deny"}},
        {"someone_else", PM_INBOUND, 18184, "lea", {"deny"}},
        {"local_sic_name", PM_INBOUND, 18184, "fwn1_nexal", {"deny"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.src) + " " + std::to_string(c.port) + " " + c.service);
        EXPECT_EQ(query(policy.get(), c.src, "cn=peer,o=acme", c.direction, c.port, c.service), c.answer);
    }
    // The first matching rule wins; a rule put first comes before it.
    ASSERT_EQ(add_rule(policy.get(), "ANY", "ANY", PM_INBOUND, "ANY", "ANY", {"none"}), PM_OK);
    EXPECT_EQ(query(policy.get(), "local_sic_name", "x", PM_INBOUND, 18184, "lea"), (Names{"sslca", "fwn1"}));
    ASSERT_EQ(add_rule(policy.get(), "ANY", "ANY", PM_INBOUND, "ANY", "ANY", {"deny"}, PM_RULE_FIRST), PM_OK);
    EXPECT_EQ(query(policy.get(), "local_sic_name", "x", PM_INBOUND, 18184, "lea"), Names{"deny"});
}

// Groups in a rule expand in place: certs yields its two members in order, ahead of fwn1. A port
// or service group matches any of its members, and 18186 is in none, so it is denied. Group
// members here are separated by spaces alone.
TEST(PMQuery, MethodGroupsAndPortGroupsInPlace)
{
    Policy policy = make_policy();
    ASSERT_EQ(PM_policy_add_name_to_group(policy.get(), PM_METHOD_GROUP, "certs", "sslca asym_sslca"), PM_OK);
    ASSERT_EQ(PM_policy_add_name_to_group(policy.get(), PM_PORT_GROUP, "lea_ports", "18184 18187"), PM_OK);
    ASSERT_EQ(PM_policy_add_name_to_group(policy.get(), PM_SERVICE_GROUP, "logs", "lea log_relay"), PM_OK);
    ASSERT_EQ(add_rule(policy.get(), "ANY", "ANY", PM_OUTBOUND, "lea_ports", "logs", {"certs", "fwn1"}),
              PM_OK);
    EXPECT_EQ(query(policy.get(), "a", "b", PM_OUTBOUND, 18187, "log_relay"),
              (Names{"sslca", "asym_sslca", "fwn1"}));
    EXPECT_EQ(query(policy.get(), "a", "b", PM_OUTBOUND, 18186, "lea"), Names{"deny"});
}

// Rules are checked as they are added. At least one method must be given, and each must be known.
// Ports must be digits or ANY, never empty. An unclosed quote is a source error, and a position of
// 2 is refused. Only the two valid rules are stored, as in_rules->count shows.
TEST(PMQuery, RulesAreCheckedWhenAdded)
{
    Policy policy = make_policy();
    struct {
        const char *ports;
        Names methods;
        int position;
        int rc;
    } cases[] = {
        {"18184", {"sslca"}, PM_RULE_LAST, PM_OK},
        {"18184", {"sslca", "bogus"}, PM_RULE_LAST, PM_BAD_METHOD_NAME},
        {"18184", {}, PM_RULE_LAST, PM_BAD_METHOD_NAME},
        {"181a4", {"sslca"}, PM_RULE_LAST, PM_BAD_PORT_NUMBER},
        {"", {"sslca"}, PM_RULE_LAST, PM_BAD_PORT_NUMBER},
        {"ANY", {"ANY"}, PM_RULE_LAST, PM_OK},
        {"18184", {"sslca"}, 2, PM_ILLEGAL_PARAMETER},
        {"\"18184", {"sslca"}, PM_RULE_LAST, PM_BAD_POLICY_SOURCE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ports);
        EXPECT_EQ(add_rule(policy.get(), "ANY", "ANY", PM_INBOUND, c.ports, "lea", c.methods, c.position),
                  c.rc);
    }
    EXPECT_EQ(policy->in_rules->count, 2);
    // A direction of 2 makes both constructors return null.
    EXPECT_EQ(PM_match_pattern_init("a", "b", 2, "1", "lea"), nullptr);
    EXPECT_EQ(PM_session_init("a", "b", 2, 1, "lea"), nullptr);
}

// Without a default DN, a plain rule name matches a DN destination by its common name, and also
// the same plain name. A DN with no cn does not match.
TEST(PMQuery, DestinationDnMatchesByCommonNameWithoutDefaultDn)
{
    Policy policy = make_policy();
    ASSERT_EQ(add_rule(policy.get(), "ANY", "fw1", PM_OUTBOUND, "ANY", "ANY", {"sslca"}), PM_OK);
    EXPECT_EQ(query(policy.get(), "me", "cn=fw1,o=acme", PM_OUTBOUND, 1, "lea"), Names{"sslca"});
    EXPECT_EQ(query(policy.get(), "me", "fw1", PM_OUTBOUND, 1, "lea"), Names{"sslca"});
    EXPECT_EQ(query(policy.get(), "me", "o=acme", PM_OUTBOUND, 1, "lea"), Names{"deny"});
}

// From the quoted DN, the default DN keeps the part after the first RDN, with attribute names
// upper-cased. Every plain rule name then gets CN= in front and that default DN after it;
// addresses and ANY stay as written.
TEST(PMQuery, DefaultDnTurnsPlainNamesIntoDns)
{
    Policy policy = make_policy();
    ASSERT_EQ(add_rule(policy.get(), "mgmt", "gw, 10.0.0.1, ANY", PM_INBOUND, "ANY", "ANY", {"sslca"}),
              PM_OK);
    ASSERT_EQ(PM_apply_default_dn(policy.get(), "\"cn=fw1,o=acme,c=us\""), PM_OK);
    ASSERT_NE(policy->default_dn, nullptr);
    EXPECT_STREQ(policy->default_dn, "O=acme,C=us");
    const PMrule_t *rule = pm__rule(policy->in_rules, 0);
    EXPECT_EQ(names_of(rule->apply), Names{"CN=mgmt,O=acme,C=us"});
    EXPECT_EQ(names_of(rule->peer), (Names{"CN=gw,O=acme,C=us", "10.0.0.1", "ANY"}));
    // The plain source is made a DN the same way and matches.
    EXPECT_EQ(query(policy.get(), "mgmt", "x", PM_INBOUND, 1, "lea"), Names{"sslca"});
    EXPECT_EQ(query(policy.get(), "cn=mgmt,o=acme,c=us", "x", PM_INBOUND, 1, "lea"), Names{"sslca"});
    EXPECT_EQ(query(policy.get(), "cn=mgmt,o=other", "x", PM_INBOUND, 1, "lea"), Names{"deny"});

    // A rule added later is converted too; an own name without a DN leaves
    // the default DN alone.
    ASSERT_EQ(add_rule(policy.get(), "late", "ANY", PM_INBOUND, "ANY", "ANY", {"fwn1"}), PM_OK);
    EXPECT_EQ(names_of(pm__rule(policy->in_rules, 1)->apply), Names{"CN=late,O=acme,C=us"});
    // Text without a DN leaves the stored default DN in place.
    ASSERT_EQ(PM_apply_default_dn(policy.get(), "local_sic_name"), PM_OK);
    EXPECT_STREQ(policy->default_dn, "O=acme,C=us");

    // The returned DN is a heap string that the caller frees. An address comes back unchanged.
    char *dn = PM_sicname_to_dn(policy.get(), "box");
    EXPECT_STREQ(dn, "CN=box,O=acme,C=us");
    free(dn);
    dn = PM_sicname_to_dn(policy.get(), "192.0.2.1");
    EXPECT_STREQ(dn, "192.0.2.1");
    free(dn);
}

// PM_compare_sicnames returns 0 on a match and 1 otherwise. Without a default DN, a plain name and
// a DN match by common name in either direction, ignoring case. With one, the plain name is first
// made a DN, so a different organization no longer matches.
TEST(PMQuery, CompareSicNames)
{
    Policy plain = make_policy();
    Policy with_dn = make_policy();
    ASSERT_EQ(PM_apply_default_dn(with_dn.get(), "cn=me,o=acme"), PM_OK);
    struct {
        _PMpolicy_t *policy;
        const char *names;
        const char *name;
        int rc;
    } cases[] = {
        {plain.get(), "fw1, fw2", "cn=fw2,o=acme", 0},
        {plain.get(), "cn=fw2,o=other", "fw2", 0},
        {plain.get(), "fw1", "FW1", 0},
        {plain.get(), "fw1", "fw3", 1},
        {with_dn.get(), "fw1, fw2", "cn=fw2,o=acme", 0},
        {with_dn.get(), "fw2", "cn=fw2,o=other", 1},
        {with_dn.get(), "cn=fw2, o=acme", "CN=fw2,O=acme", 0},
        {with_dn.get(), "fw2", "fw2", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.names) + " vs " + c.name);
        EXPECT_EQ(PM_compare_sicnames(c.policy, c.names, c.name), c.rc);
    }
}

// Builds a null-terminated array of newly made methods. calloc's extra slot is the terminator;
// PM_method_array_free releases the array given its count.
PMmethod_t **methods_of(const Names &names)
{
    auto **array = static_cast<PMmethod_t **>(calloc(names.size() + 1, sizeof(PMmethod_t *)));
    for (size_t i = 0; i < names.size(); ++i)
        array[i] = PM_method_init(names[i].c_str());
    return array;
}

// Picks the first own method, in own order, that is also offered. Names compare with case, so
// SSLCA is not sslca, and an empty own list yields null. The chosen method is freed apart from
// both arrays.
TEST(PMQuery, ChooseTheFirstOwnMethodOffered)
{
    struct {
        Names own;
        Names offered;
        const char *chosen; // null: none
    } cases[] = {
        {{"sslca", "fwn1"}, {"fwn1", "sslca"}, "sslca"},
        {{"fwn1", "sslca"}, {"sslca"}, "sslca"},
        {{"sslca"}, {"SSLCA", "fwn1"}, nullptr},
        {{}, {"fwn1"}, nullptr},
    };
    for (const auto &c : cases) {
        PMmethod_t **own = methods_of(c.own);
        PMmethod_t **offered = methods_of(c.offered);
        PMmethod_t *chosen = PM_method_choose(static_cast<int>(c.own.size()), own,
                                              static_cast<int>(c.offered.size()), offered);
        EXPECT_STREQ(PM_method_get_name(chosen), c.chosen);
        PM_method_free(chosen);
        PM_method_array_free(static_cast<int>(c.own.size()), own);
        PM_method_array_free(static_cast<int>(c.offered.size()), offered);
    }

    Policy policy = lea_policy();
    // The session's rule allows sslca and fwn1, so of the offered none and fwn1 the client picks
    // fwn1. For this session sslca counts as secure and none does not.
    PMsession_t *session = PM_session_init("local_sic_name", "peer", PM_INBOUND, 18184, "lea");
    PMmethod_t **offered = methods_of({"none", "fwn1"});
    PMmethod_t *chosen = PM_client_method_choose(policy.get(), session, 2, offered);
    EXPECT_STREQ(PM_method_get_name(chosen), "fwn1");
    PM_method_free(chosen);
    EXPECT_EQ(PM_policy_is_method_secure(policy.get(), session, "sslca"), 1);
    EXPECT_EQ(PM_policy_is_method_secure(policy.get(), session, "none"), 0);
    PM_method_array_free(2, offered);
    PM_session_free(session);
    // Freeing a null array reports PM_ILLEGAL_PARAMETER.
    EXPECT_EQ(PM_method_array_free(0, nullptr), PM_ILLEGAL_PARAMETER);
}

TEST(PMQuery, DeleteRules)
{
    Policy policy = lea_policy();
    // A null source becomes ANY in the stored rule, as rule->apply shows. The pattern can be freed
    // as soon as the rule is added.
    PMmatch_pattern_t *pattern = PM_match_pattern_init(nullptr, "ANY", PM_OUTBOUND, "ANY", "ANY");
    const char *methods[] = {"none"};
    PMrule_t *rule = nullptr;
    ASSERT_EQ(PM_policy_add_rule(policy.get(), pattern, 1, methods, PM_RULE_LAST, &rule), PM_OK);
    PM_match_pattern_free(pattern);
    EXPECT_EQ(names_of(rule->apply), Names{"ANY"});
    EXPECT_EQ(query(policy.get(), "x", "y", PM_OUTBOUND, 1, "lea"), Names{"none"});
    EXPECT_EQ(PM_policy_delete_rule(policy.get(), rule), PM_OK);
    EXPECT_EQ(query(policy.get(), "x", "y", PM_OUTBOUND, 1, "lea"), Names{"deny"});
    // A copy whose contents equal a stored rule is still refused, since it is not that stored
    // rule.
    PMrule_t stranger = *pm__rule(policy->in_rules, 0);
    EXPECT_EQ(PM_policy_delete_rule(policy.get(), &stranger), PM_ILLEGAL_PARAMETER);
    // Deleting all rules removes the lea rule too, so its query is denied.
    EXPECT_EQ(PM_policy_delete_rules(policy.get()), PM_OK);
    EXPECT_EQ(query(policy.get(), "local_sic_name", "y", PM_INBOUND, 18184, "lea"), Names{"deny"});
}

// A merged rule's names were read by another policy: the query reads them.
TEST(PMQuery, MergedRulesMatchDnsTheirPolicyRead)
{
    Policy own = make_policy();
    Policy other = make_policy();
    // The merged rule's DN was read by the other policy, yet queries on own match it regardless of
    // case and spaces after the comma.
    ASSERT_EQ(add_rule(other.get(), "cn=gw1,o=acme", "ANY", PM_INBOUND, "ANY", "ANY", {"fwn1"}), PM_OK);
    ASSERT_EQ(PM_rules_merge(own->in_rules, other->in_rules), PM_OK);
    EXPECT_EQ(query(own.get(), "CN=GW1, O=acme", "x", PM_INBOUND, 1, "lea"), Names{"fwn1"});
    EXPECT_EQ(query(own.get(), "CN=gw2,O=acme", "x", PM_INBOUND, 1, "lea"), Names{"deny"});
}

// A query's texts read as DNs serve later queries of the same texts: more
// peers than are kept, taking turns from several threads, each get their
// own rule's answer, before and after the rules change.
TEST(PMQuery, RepeatedQueriesOfManyPeersKeepTheirOwnAnswers)
{
    Policy policy = make_policy();
    ASSERT_EQ(add_rule(policy.get(), "cn=gw1,o=acme", "ANY", PM_INBOUND, "ANY", "ANY", {"fwn1"}), PM_OK);
    ASSERT_EQ(add_rule(policy.get(), "cn=gw2,o=acme", "ANY", PM_INBOUND, "ANY", "ANY", {"sslca"}), PM_OK);
    // Twelve peers are queried by four threads over fifty rounds, each thread starting at a
    // different peer. Every answer that differs from the current rules' answer is counted in
    // wrong, which is read only after all threads have joined.
    const auto peer = [](int i) { return "CN=GW" + std::to_string(i) + ",O=acme"; };
    // The answering peer gets fwn1, gw2 always gets sslca, and every other peer is denied.
    const auto expected = [](int i, int answering) {
        return i == answering ? Names{"fwn1"} : i == 2 ? Names{"sslca"} : Names{"deny"};
    };
    const auto rounds = [&](int answering) {
        std::vector<std::thread> threads;
        std::atomic<int> wrong{0};
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 50; ++round) {
                    for (int i = 1; i <= 12; ++i) {
                        const int n = (i + t) % 12 + 1;
                        if (query(policy.get(), peer(n).c_str(), "x", PM_INBOUND, 1, "lea") !=
                            expected(n, answering))
                            ++wrong;
                    }
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        return wrong.load();
    };
    EXPECT_EQ(rounds(1), 0);

    // The first rule goes and a rule for another peer takes its answer.
    ASSERT_EQ(PM_policy_delete_rule(policy.get(), pm__rule(policy->in_rules, 0)), PM_OK);
    ASSERT_EQ(add_rule(policy.get(), "cn=gw7,o=acme", "ANY", PM_INBOUND, "ANY", "ANY", {"fwn1"}), PM_OK);
    EXPECT_EQ(rounds(7), 0);
}

// Merging places each of other's rules ahead of the own rule that would catch it. The lea rule for
// fwn1 lands before own's lea rule, and the mgmt_audit rule before the catch-all deny.
// first_methods reads each stored rule's first method to show that order.
TEST(PMQuery, MergePutsNarrowerRulesBeforeTheRulesThatCatchThem)
{
    Policy own = make_policy();
    ASSERT_EQ(add_rule(own.get(), "ANY", "ANY", PM_INBOUND, "ANY", "lea", {"sslca"}), PM_OK);
    ASSERT_EQ(add_rule(own.get(), "ANY", "ANY", PM_INBOUND, "ANY", "ANY", {"deny"}), PM_OK);
    Policy other = make_policy();
    ASSERT_EQ(add_rule(other.get(), "gw1", "mgmt", PM_INBOUND, "18184", "lea", {"fwn1"}), PM_OK);
    ASSERT_EQ(add_rule(other.get(), "gw1", "mgmt", PM_INBOUND, "18190", "mgmt_audit", {"none"}), PM_OK);

    ASSERT_EQ(PM_rules_merge(own->in_rules, other->in_rules), PM_OK);
    Names first_methods;
    for (int i = 0; i < own->in_rules->count; ++i)
        first_methods.push_back(pm__name(pm__rule(own->in_rules, i)->methods, 0));
    EXPECT_EQ(first_methods, (Names{"fwn1", "sslca", "none", "deny"}));
    // A rule list cannot be merged into itself.
    EXPECT_EQ(PM_rules_merge(own->in_rules, own->in_rules), PM_ILLEGAL_PARAMETER);
}

} // namespace
