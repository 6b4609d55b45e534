/*
 * Tests the SIC policy query layer against a handle whose auth table holds only sslca, none and
 * deny. Each test adds rules to the handle's policy and then asks for the server's method list,
 * the client's choice among offered names, or the local-service shortcut, for a connection whose
 * peer address the test sets. SetUp builds the scratch registry before the handle and registers
 * the methods before any test runs; TearDown destroys the handle before the registry is torn down.
 */
#include "sic/query/sic_policy_query.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "sic/handle/sic_auth_table.h"
#include "sic/policy/pm_rules.h"
#include "sic/sic_lines_test_support.h"
#include "sic/sic_peer_test_support.h"
#include "sic/sic_registry_test_support.h"

namespace {

using Names = std::vector<std::string>;

// Registered as both callbacks of each method; the tests here only look at which names the table
// holds.
int handler(FwConn *, void *, int)
{
    return 1;
}

// A handle whose table holds the given methods, a connection from the
// peer address, and a scratch registry for the SIC settings.
class PolicyQuery : public SicRegistryTest {
protected:
    void SetUp() override
    {
        SicRegistryTest::SetUp();
        handle = sic_init(nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        ASSERT_NE(handle, nullptr);
        // fwn1 and local_ipcheck are never registered, so the tests can see them filtered out of
        // answers.
        for (const char *m : {"sslca", "none", "deny"})
            ASSERT_EQ(sic_add_auth_handler(handle, m, handler, handler, nullptr, nullptr), 0);
        // A non-local address: the local-service checks answer 0 until a test switches the peer to
        // 127.0.0.1.
        conn.peer_addr = v4("192.0.2.7");
        conn.ctx_id = 3;
    }
    void TearDown() override
    {
        sic_destroy(handle);
        SicRegistryTest::TearDown();
    }

    void rule(const char *src, const char *dst, int direction, const char *ports, const char *services,
              std::vector<const char *> methods)
    {
        PMmatch_pattern_t *pattern = PM_match_pattern_init(src, dst, direction, ports, services);
        // The ASSERT returns only from this helper, so a failed add does not stop the calling test
        // by itself.
        ASSERT_EQ(PM_policy_add_rule(sic_get_policy(handle), pattern, static_cast<int>(methods.size()),
                                     methods.data(), PM_RULE_LAST, nullptr),
                  PM_OK);
        PM_match_pattern_free(pattern);
    }
    // The server's list for a peer that sent names; {"<failed>"} on -1.
    Names server_list(const char *dst, const char *service = "lea")
    {
        int count = -1;
        char **names = nullptr;
        // The port goes in network byte order; every query names itself "local_sic_name", the name
        // the conversion test shows is never converted.
        if (policy_query(handle, &conn, "local_sic_name", dst, htons(18184), service, &count, &names) != 0)
            return {"<failed>"};
        // The names are copied into strings before free_methods_array releases the array.
        Names out(names, names + count);
        free_methods_array(names, count);
        return out;
    }

    SicHandle *handle = nullptr;
    FwConn conn{};
};

TEST_F(PolicyQuery, ServerListHoldsOnlyMethodsOfTheTable)
{
    Lines lines;
    // For gw1 only sslca survives, and a line names the dropped fwn1; gw2's only method is
    // unregistered, so its list is empty rather than a failure; gw3 matches no rule and draws
    // deny.
    rule("ME", "gw1", PM_INBOUND, "18184", "lea", {"fwn1", "sslca"});
    rule("ME", "gw2", PM_INBOUND, "18184", "lea", {"local_ipcheck"});
    EXPECT_EQ(server_list("gw1"), Names{"sslca"});
    EXPECT_TRUE(
        lines.has("filter_method_array: auth method fwn1 not initialized, remove it from query result."));
    EXPECT_EQ(server_list("gw2"), Names{});
    EXPECT_EQ(server_list("gw3"), Names{"deny"});
}

TEST_F(PolicyQuery, ClientChoosesFromWhatWasOffered)
{
    // The choice follows the rule's order, not the offer's: {none, sslca} yields sslca, {fwn1,
    // none} yields none because fwn1 is not in the table, and {fwn1} or nothing offered yields
    // null.
    rule("ME", "gw1", PM_OUTBOUND, "18184", "lea", {"fwn1", "sslca", "none"});
    struct {
        Names offered;
        const char *chosen; // null: none
    } cases[] = {
        {{"none", "sslca"}, "sslca"},
        {{"fwn1", "none"}, "none"},
        {{"fwn1"}, nullptr},
        {{}, nullptr},
    };
    for (const auto &c : cases) {
        std::vector<char *> offered;
        for (const std::string &o : c.offered)
            offered.push_back(const_cast<char *>(o.c_str()));
        const char *chosen = policy_choose(handle, &conn, "local_sic_name", "gw1", htons(18184), "lea",
                                           static_cast<int>(offered.size()), offered.data(), 0);
        EXPECT_STREQ(chosen, c.chosen);
        // Comparing pointers shows that the returned text is the table's own storage.
        if (chosen) { // the table's own name, not a copy
            EXPECT_EQ(chosen, sic_check_if_auth_exist(handle, c.chosen));
        }
    }
}

TEST_F(PolicyQuery, AMethodNameOver256CharactersFailsTheAnswer)
{
    // 257 characters, one past the 256 in the test's name; it sits in group "odd" beside sslca,
    // yet the whole answer fails, not just that one name.
    static const std::string long_name(257, 'm');
    ASSERT_EQ(sic_add_auth_handler(handle, long_name.c_str(), handler, handler, nullptr, nullptr), 0);
    ASSERT_EQ(PM_policy_add_name_to_group(sic_get_policy(handle), PM_METHOD_GROUP, "odd",
                                          ("sslca " + long_name).c_str()),
              PM_OK);
    rule("ME", "gw1", PM_INBOUND, "18184", "lea", {"odd"});
    Lines lines;
    EXPECT_EQ(server_list("gw1"), Names{"<failed>"});
    EXPECT_TRUE(lines.has("convert_to_str_array: auth method name is too long"));
}

// Plug-ins: each converts "raw" to its own name, passes, or fails.
int convert_to(FwConn *, const char *, const char *name, char *out, int size, void *user)
{
    // Any name but "raw" is passed on with 1; "raw" becomes the user text, cut to size, with 0.
    if (strcmp(name, "raw") != 0)
        return 1;
    snprintf(out, static_cast<size_t>(size), "%s", static_cast<const char *>(user));
    return 0;
}

int pass(FwConn *, const char *, const char *, char *, int, void *)
{
    return 1;
}

int fail(FwConn *, const char *, const char *, char *, int, void *)
{
    return 2;
}

TEST_F(PolicyQuery, ConversionPlugins)
{
    rule("ME", "converted", PM_INBOUND, "18184", "lea", {"sslca"});
    rule("ME", "converted", PM_OUTBOUND, "18184", "lea", {"sslca"});
    char *offered[] = {const_cast<char *>("sslca")};
    // Before any plug-in, "raw" matches no rule and draws deny.
    EXPECT_EQ(server_list("raw"), Names{"deny"});

    static char converted[] = "converted";
    // With convert_to added, "raw" is seen as "converted" and matches both rules, so the list and
    // the choice give sslca.
    ASSERT_NE(sicnames_conversion_plugins_add(handle, convert_to, converted), nullptr);
    ASSERT_NE(sicnames_conversion_plugins_add(handle, pass, nullptr), nullptr);
    EXPECT_EQ(server_list("raw"), Names{"sslca"});
    EXPECT_STREQ(policy_choose(handle, &conn, "local_sic_name", "raw", htons(18184), "lea", 1, offered, 0),
                 "sslca");
    // A local name is never converted.
    EXPECT_EQ(server_list("local_sic_name"), Names{"deny"});

    // Once fail is added, both answers for "raw" fail and a direct conversion returns -1.
    ASSERT_NE(sicnames_conversion_plugins_add(handle, fail, nullptr), nullptr);
    EXPECT_EQ(server_list("raw"), Names{"<failed>"});
    EXPECT_EQ(policy_choose(handle, &conn, "local_sic_name", "raw", htons(18184), "lea", 1, offered, 0),
              nullptr);
    char out[16];
    EXPECT_EQ(sicnames_conversion_plugins(handle, &conn, "x", "raw", out, sizeof out), -1);
}

// An old peer is known by the address its connection comes from; the
// addresses it claims count only where a setting allows them.
TEST_F(PolicyQuery, OldPeersAreKnownByTheirSocketAddress)
{
    rule("ME", "10.0.0.2", PM_INBOUND, "18184", "lea", {"sslca"});
    rule("ME", "10.0.0.2", PM_OUTBOUND, "18184", "lea", {"none"});
    rule("ME", "10.0.0.3", PM_INBOUND, "18184", "lea", {"none"});
    FwPeer *peer = FwPeer_create();
    inx_addr_hvt claimed[] = {v4("10.0.0.1"), v4("10.0.0.3")};
    peer = FwPeer_set_ips(peer, claimed, 2);
    char *offered[] = {const_cast<char *>("none")};
    auto server_list = [&]() -> Names {
        int count = 0;
        char **names = nullptr;
        if (bc_policy_query(handle, &conn, "local_sic_name", peer, htons(18184), "lea", &count, &names, 0) !=
            0)
            return {"<failed>"};
        Names out(names, names + count);
        free_methods_array(names, count);
        return out;
    };

    conn.peer_addr = v4("10.0.0.2");
    EXPECT_EQ(server_list(), Names{"sslca"});
    EXPECT_STREQ(bc_policy_choose(handle, &conn, "local_sic_name", peer, htons(18184), "lea", 1, offered, 0),
                 "none");

    // The socket's address draws "deny"; what the peer claims does not
    // count until the setting allows it, and then in its order.
    conn.peer_addr = v4("10.0.0.9");
    EXPECT_EQ(server_list(), Names{"<failed>"});
    ASSERT_EQ(SetSicBcClaimedAddrs(1), 0);
    EXPECT_EQ(server_list(), Names{"none"});
    ASSERT_EQ(SetSicBcClaimedAddrs(0), 0);
    EXPECT_EQ(server_list(), Names{"<failed>"});
    FwPeer_destroy(peer);
}

TEST_F(PolicyQuery, LocalPeerMaySkipAuthenticationWhenThePolicySays)
{
    rule("127.0.0.1", "127.0.0.1", PM_INBOUND, "18184", "lea", {"local_ipcheck"});
    rule("127.0.0.1", "127.0.0.1", PM_OUTBOUND, "18184", "lea", {"sslca"});
    Lines lines;
    EXPECT_EQ(fwd_server_localservice(handle, &conn, htons(18184), "lea"), 0);
    conn.peer_addr = v4("127.0.0.1");
    EXPECT_EQ(fwd_server_localservice(handle, &conn, htons(18184), "lea"), 1);
    EXPECT_EQ(fwd_server_localservice(handle, &conn, htons(18185), "lea"), 0);
    EXPECT_EQ(fwd_client_localservice(handle, &conn, htons(18184), "lea"), 0);
    EXPECT_EQ(fwd_server_localservice(handle, nullptr, htons(18184), "lea"), -1);
}

// Every skipped authentication leaves a line that names the peer, the port
// and the service, also while debugging is off.
TEST_F(PolicyQuery, EachSkippedAuthenticationIsLogged)
{
    rule("127.0.0.1", "127.0.0.1", PM_INBOUND, "18184", "lea", {"local_ipcheck"});
    conn.peer_addr = v4("127.0.0.1");
    Lines lines;
    // Debugging is turned off so the count shows the line is written regardless.
    dodebugprt = 0;
    ASSERT_EQ(fwd_server_localservice(handle, &conn, htons(18184), "lea"), 1);
    ASSERT_EQ(fwd_server_localservice(handle, &conn, htons(18184), "lea"), 1);
    EXPECT_EQ(
        lines.count(
            "fwd_localservice: local peer 127.0.0.1 skips authentication on port 18184 for service lea"),
        2);
    // Port 18185 has no rule, is not skipped, and leaves the count at two.
    ASSERT_EQ(fwd_server_localservice(handle, &conn, htons(18185), "lea"), 0);
    EXPECT_EQ(lines.count("skips authentication"), 2);
}

} // namespace
