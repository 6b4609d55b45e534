/*
 * Tests of name lists: splitting text into names, keeping a DN whole, expanding nested host
 * groups, and matching a candidate against names, groups and external groups. Each case builds a
 * list with the parser, turns it into Names with names_of and frees it with PM_list_free, so the
 * test owns every list the parser returns. The match helper passes the policy's own group tables
 * and a context id of 7, and the external-group test checks that this id reaches the callback
 * unchanged.
 */
#include "sic/policy/pm_names.h"

#include <gtest/gtest.h>

#include <string>

#include "sic/policy/pm_test_support.h"

namespace {

// Commas, spaces and tabs separate names, and empty names vanish. A quoted name keeps its inner
// commas and spaces, and in the sixth case its inner quotes too. An empty quoted name is dropped.
// A quote inside a bare word stays part of it. An unclosed quote fails with PM_ILLEGAL_PARAMETER
// and leaves the list empty.
TEST(PMNames, SplitTable)
{
    struct {
        const char *text;
        int rc;
        Names names;
    } cases[] = {
        {"", PM_OK, {}},
        {" ,\t, ", PM_OK, {}},
        {"a", PM_OK, {"a"}},
        {",, a ,b\tc,,", PM_OK, {"a", "b", "c"}},
        {"\"cn=fw 1, o=acme\", other", PM_OK, {"cn=fw 1, o=acme", "other"}},
        {"\"o=\"Acme, Inc\", c=US\"", PM_OK, {"o=\"Acme, Inc\", c=US"}},
        {"\"\" a", PM_OK, {"a"}},
        {"\"quoted\"tail", PM_OK, {"quoted", "tail"}},
        {"mid\"dle", PM_OK, {"mid\"dle"}},
        {"\"open", PM_ILLEGAL_PARAMETER, {}},
        {"\"o=\"open", PM_ILLEGAL_PARAMETER, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        PMlist_t *list = nullptr;
        // The list is compared even when the call fails; the expected Names is then empty.
        ASSERT_EQ(PM_split_names(c.text, "t", &list), c.rc);
        EXPECT_EQ(names_of(list), c.names);
        PM_list_free(list);
    }
}

// Text that reads as a DN stays one name despite its comma and space. "fw1, o=acme", whose first
// part has no attribute, splits into two.
TEST(PMNames, LegalDnIsOneName)
{
    struct {
        const char *text;
        Names names;
    } cases[] = {
        {"cn=fw1, o=acme", {"cn=fw1, o=acme"}},
        {"fw1, o=acme", {"fw1", "o=acme"}},
        {"ANY", {"ANY"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        PMlist_t *list = nullptr;
        ASSERT_EQ(PM_names_from_text(c.text, "t", &list), PM_OK);
        EXPECT_EQ(names_of(list), c.names);
        PM_list_free(list);
    }
}

// A chain of groups g1 -> g2 -> ... -> g<n> whose last group holds "peer".
Policy chain_of(int n)
{
    Policy policy = make_policy();
    // For n = 3 this adds g2 to g1 and g3 to g2. For n = 1 the loop does nothing, so g1 holds peer
    // directly.
    for (int i = 1; i < n; ++i) {
        std::string next = "g" + std::to_string(i + 1);
        EXPECT_EQ(PM_policy_add_name_to_group(policy.get(), PM_HOST_GROUP, ("g" + std::to_string(i)).c_str(),
                                              next.c_str()),
                  PM_OK);
    }
    EXPECT_EQ(
        PM_policy_add_name_to_group(policy.get(), PM_HOST_GROUP, ("g" + std::to_string(n)).c_str(), "peer"),
        PM_OK);
    return policy;
}

// Returns PM_match_names' result, which the tables read as 1 for a match and 0 otherwise; the
// names list lives only for this call.
int match(const char *candidate, const char *names_text, _PMpolicy_t *policy)
{
    PMlist_t *names = nullptr;
    EXPECT_EQ(PM_names_from_text(names_text, "t", &names), PM_OK);
    int rc = PM_match_names(candidate, names, policy->host_groups, policy->ext_host_groups, policy->netobj,
                            policy->netobj_ctx, 7);
    PM_list_free(names);
    return rc;
}

TEST(PMNames, GroupsNestUpToTenLevels)
{
    // Ten levels from g1 still reach peer, and an eleventh does not. Starting at g2 in the same
    // eleven-group chain leaves ten levels, so it matches again.
    EXPECT_EQ(match("peer", "g1", chain_of(10).get()), 1);
    EXPECT_EQ(match("peer", "g1", chain_of(11).get()), 0);
    EXPECT_EQ(match("peer", "g2", chain_of(11).get()), 1);

    // A group inside itself, or named many times, is expanded once.
    Policy loop = make_policy();
    // self holds itself twice, once spelled Self, and other holds self three times. Resolution
    // still ends with just peer instead of repeating or looping.
    ASSERT_EQ(PM_policy_add_name_to_group(loop.get(), PM_HOST_GROUP, "self", "self, Self, other, peer"),
              PM_OK);
    ASSERT_EQ(PM_policy_add_name_to_group(loop.get(), PM_HOST_GROUP, "other", "self, self, self"), PM_OK);
    PMlist_t *names = nullptr;
    ASSERT_EQ(PM_split_names("self, other", "t", &names), PM_OK);
    PMlist_t *resolved = PM_resolve_groups(names, loop->host_groups, nullptr);
    EXPECT_EQ(names_of(resolved), Names{"peer"});
    PM_list_free(resolved);
    PM_list_free(names);
}

// Records the latest callback call, so the test can check which group text and context id the
// policy passed.
std::string last_group;
int last_ctx;

int member_of_ext(const char *candidate, const char *group, int ctx_id)
{
    last_group = group;
    last_ctx = ctx_id;
    return std::string(candidate) == "10.1.1.1";
}

// ANY matches anything only in capitals. Group and plain names compare without case, and DNs
// compare across case and spaces after commas. A plain name never matches a DN, in either
// direction (gw2 against cn=gw2, cn=peer against peer). An external group matches nothing until a
// callback is set.
TEST(PMNames, MatchTable)
{
    Policy policy = make_policy();
    ASSERT_EQ(PM_policy_add_name_to_group(policy.get(), PM_HOST_GROUP, "gws", "gw1, \"cn=gw2,o=acme\""),
              PM_OK);
    const char *ext[] = {"Net_A"};
    ASSERT_EQ(PM_set_external_host_groups(policy.get(), 1, ext), PM_OK);
    struct {
        const char *candidate;
        const char *names;
        int match;
    } cases[] = {
        {"anything", "ANY", 1},
        {"anything", "any", 0},
        {"GW1", "gws", 1},
        {"CN=gw2, O=acme", "gws", 1},
        {"cn=GW2,o=ACME", "x, GWS", 1},
        {"cn=gw2,o=other", "gws", 0},
        {"gw2", "gws", 0},
        {"Peer", "peer", 1},
        {"cn=peer,o=acme", "peer", 0},
        {"10.1.1.1", "Net_A", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.candidate) + " in " + c.names);
        EXPECT_EQ(match(c.candidate, c.names, policy.get()), c.match);
    }
    // An external group asks its callback; without one it matches nothing.
    ASSERT_EQ(PM_policy_set_netobj_func_ctx(policy.get(), member_of_ext), PM_OK);
    // The group text reaches the callback as written in the names, here in lower case, together
    // with the 7 that match passes.
    EXPECT_EQ(match("10.1.1.1", "net_a", policy.get()), 1);
    EXPECT_EQ(last_group, "net_a");
    EXPECT_EQ(last_ctx, 7);
    EXPECT_EQ(match("10.1.1.2", "Net_A", policy.get()), 0);
}

} // namespace
