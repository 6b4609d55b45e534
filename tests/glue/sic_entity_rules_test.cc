/*
 * Tests how nexal_init_entity_sic puts an entity's SIC rules into the environment's identities and
 * how nexal_destroy_entity_sic takes them out again. GlueEntity fills a _NexalEntity for an
 * environment and frees its strings once its rules are destroyed. rules_of reads back the rules
 * one identity holds for the entity, and outbound_methods asks that identity's policy what it
 * offers a peer. Each test adds its identities to a fresh GlueEnv before it starts the entity's
 * rules, then checks rule counts, method lists, log lines and refusals.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "glue/sic_glue.h"
#include "session/entity/nexal_entity_record.h"
#include "sic/policy/pm_query.h"
#include "sic/policy/pm_rules.h"
#include "tests/glue/glue_test_support.h"
#include "tests/sic/sic_lines_test_support.h"

namespace {

// The entity keeps this in network order, while outbound_methods passes it to PM_session_init in
// host order.
constexpr uint16_t auth_port = 18184;

// An entity of the environment with an authentication port.
class GlueEntity {
public:
    GlueEntity(GlueEnv &env, int auth_type, int direction, uint32_t ip, const char *sic_name)
    {
        entity_.env = env.get();
        entity_.auth_port = htons(auth_port);
        entity_.auth_type = auth_type;
        entity_.sic_rule_arg = direction;
        entity_.ip = ip;
        // A null name stays null; the tests use that for an entity with no peer SIC name.
        entity_.sic_name = sic_name ? strdup(sic_name) : nullptr;
        entity_.sic_service = strdup("lea");
    }
    ~GlueEntity()
    {
        // Rules go before the strings are freed. A test that already destroyed them, as
        // RulesGoToEveryIdentityAndLeaveWithTheEntity does, gets a second call here.
        nexal_destroy_entity_sic(&entity_);
        free(entity_.sic_name);
        free(entity_.sic_service);
    }
    // A copy would free the same strdup'd strings twice.
    GlueEntity(const GlueEntity &) = delete;
    GlueEntity &operator=(const GlueEntity &) = delete;
    _NexalEntity *get() { return &entity_; }

private:
    // Value-initialised, so fields the constructor leaves unset, such as sic_rule_count, start at
    // zero.
    _NexalEntity entity_{};
};

// The rules one identity holds for the entity, as "in"/"out" with their
// method lists.
static std::vector<std::string> rules_of(_NexalEntity *entity, int ctx_id)
{
    std::vector<std::string> rules;
    // Each rule slot of the entity holds a hash keyed by identity ctx_id cast to a pointer. A slot
    // with no entry for this identity is skipped.
    for (int i = 0; i < entity->sic_rule_count; i++) {
        auto *rule = static_cast<PMrule_t *>(hash_lookup(
            entity->sic_rules[i]->rules, reinterpret_cast<void *>(static_cast<intptr_t>(ctx_id))));
        if (!rule)
            continue;
        std::string text = rule->direction == PM_INBOUND ? "in" : "out";
        // Items sit stride bytes apart, and each starts with a char * name. An inbound rule with
        // methods none and deny reads "in none deny".
        for (int m = 0; m < rule->methods->count; m++)
            text += std::string(" ") +
                    *reinterpret_cast<char **>(rule->methods->items + m * rule->methods->stride);
        rules.push_back(text);
    }
    return rules;
}

// Types whose outbound rule needs the peer's SIC name; the expected counts below drop that rule
// when no name is given.
const int certificate_types[] = {8, 9, 11, 12, 13, 14, 15, 16, 18};

static bool needs_certificate(int type)
{
    for (int t : certificate_types)
        if (t == type)
            return true;
    return false;
}

TEST(EntityRulesTest, EveryTypeDirectionAddressAndName)
{
    const int types[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 999};
    for (int type : types) {
        for (int direction : {0, 1, 2}) {
            // The address varies, but the expected counts below do not depend on it.
            for (uint32_t ip : {0u, htonl(0x0a000001)}) {
                for (const char *name : {static_cast<const char *>(nullptr), "cn=s,o=x"}) {
                    SCOPED_TRACE("type " + std::to_string(type) + " direction " + std::to_string(direction) +
                                 (ip ? " address" : "") + (name ? " name" : ""));
                    GlueEnv env;
                    ASSERT_NE(env.add("cn=me,o=x"), nullptr);
                    GlueEntity entity(env, type, direction, ip, name);
                    ASSERT_EQ(nexal_init_entity_sic(entity.get()), 0);
                    // Direction 0 gives both ways, 1 inbound only and 2 outbound only.
                    bool in = direction != 2, out = direction != 1;
                    bool old = type >= 1 && type <= 4;
                    // Example: type 2 is old, so with a name and direction 0 it expects inbound 2
                    // and outbound 1 + 1 + 1 = 3, which is 5 in all.
                    int inbound = in ? (old ? 2 : 1) : 0;
                    int outbound = 0;
                    if (out && type == 0)
                        outbound = 2; // by address "ANY" and to any peer
                    else if (out)
                        outbound =
                            (old ? 1 + (name ? 1 : 0) : 0) + (name || !needs_certificate(type) ? 1 : 0);
                    std::vector<std::string> rules = rules_of(entity.get(), 0);
                    ASSERT_EQ(static_cast<int>(rules.size()), inbound + outbound);
                    int bwc = 0;
                    for (const std::string &rule : rules)
                        bwc += rule.find("local_ipcheck") != std::string::npos;
                    // Only the old services' inbound and address rules offer the
                    // backward-compatible check.
                    EXPECT_EQ(bwc, old ? (in ? 1 : 0) + (out ? 1 : 0) : 0);
                }
            }
        }
    }
}

TEST(EntityRulesTest, OldServiceWithAddressAndNameCountsPerDirection)
{
    // Indexed by direction and derived as in the first test: 2 + 3, then 2, then 3.
    const int expected[] = {5, 2, 3};
    for (int direction : {0, 1, 2}) {
        GlueEnv env;
        ASSERT_NE(env.add("cn=me,o=x"), nullptr);
        GlueEntity entity(env, 2, direction, htonl(0x0a000001), "cn=s,o=x");
        ASSERT_EQ(nexal_init_entity_sic(entity.get()), 0);
        EXPECT_EQ(entity.get()->sic_rule_count, expected[direction]) << direction;
    }
}

// The methods the policy offers for a connection this host opens to peer.
static std::string outbound_methods(NexalSicId *id, const char *peer)
{
    // The identity's SIC name is the local side and peer the remote one. If session setup or the
    // query fails, an empty string comes back, which tells that case apart from "deny".
    PMsession_t *session = PM_session_init(id->sic_name, peer, PM_OUTBOUND, auth_port, "lea");
    int count = 0;
    PMmethod_t **methods = nullptr;
    std::string names;
    if (session && PM_policy_query(id->policy, session, &count, &methods) == 0) {
        for (int i = 0; i < count; i++)
            names += std::string(i ? " " : "") + PM_method_get_name(methods[i]);
        PM_method_array_free(count, methods);
    }
    PM_session_free(session);
    return names;
}

TEST(EntityRulesTest, EntityWithoutNameConnectsUnlessItsMethodNeedsACertificate)
{
    GlueEnv env;
    NexalSicId *id = env.add("cn=me,o=x");
    ASSERT_NE(id, nullptr);
    GlueEntity plain(env, 5, 0, 0, nullptr);
    ASSERT_EQ(nexal_init_entity_sic(plain.get()), 0);
    EXPECT_EQ(outbound_methods(id, "cn=any,o=peer"), "none");

    GlueEnv cert_env;
    id = cert_env.add("cn=me,o=x");
    ASSERT_NE(id, nullptr);
    // Made before init, so it catches the lines init writes.
    Lines lines;
    GlueEntity cert(cert_env, 8, 0, 0, nullptr);
    ASSERT_EQ(nexal_init_entity_sic(cert.get()), 0);
    EXPECT_TRUE(lines.has("nexal_init_entity_sic: method sslca needs the peer's SIC name"));
    // With no name, the sslca entity gets no outbound rule, and the query gives deny.
    EXPECT_EQ(outbound_methods(id, "cn=any,o=peer"), "deny");
}

TEST(EntityRulesTest, RulesGoToEveryIdentityAndLeaveWithTheEntity)
{
    GlueEnv env;
    NexalSicId *first = env.add("cn=me,o=x");
    NexalSicId *second = env.add("cn=other,o=x");
    ASSERT_NE(second, nullptr);
    {
        GlueEntity entity(env, 5, 0, 0, "cn=s,o=x");
        ASSERT_EQ(nexal_init_entity_sic(entity.get()), 0);
        // Both identities hold the same rules for the entity.
        EXPECT_EQ(rules_of(entity.get(), first->ctx_id), rules_of(entity.get(), second->ctx_id));
        EXPECT_EQ(outbound_methods(second, "cn=s,o=x"), "none");
        ASSERT_EQ(nexal_destroy_entity_sic(entity.get()), 0);
        EXPECT_EQ(entity.get()->sic_rule_count, 0);
    }
    // Once the rules are gone, the first identity no longer offers none to that peer.
    EXPECT_EQ(outbound_methods(first, "cn=s,o=x"), "deny");
}

TEST(EntityRulesTest, DeletingSkipsAnIdentityThatIsGone)
{
    GlueEnv env;
    NexalSicId *first = env.add("cn=me,o=x");
    NexalSicId *second = env.add("cn=other,o=x");
    ASSERT_NE(second, nullptr);
    GlueEntity entity(env, 5, 2, 0, "cn=s,o=x");
    ASSERT_EQ(nexal_init_entity_sic(entity.get()), 0);
    // The second identity leaves the environment's table and is freed while the entity's rules
    // still point at it; destroy must still succeed.
    hash_delete(env.get()->sic_ids, reinterpret_cast<void *>(static_cast<intptr_t>(second->ctx_id)));
    nexal_destroy_sic_id_internal(env.get(), second);
    EXPECT_EQ(nexal_destroy_entity_sic(entity.get()), 0);
    EXPECT_EQ(outbound_methods(first, "cn=s,o=x"), "deny");
}

TEST(EntityRulesTest, TenthRuleIsRefused)
{
    GlueEnv env;
    ASSERT_NE(env.add("cn=me,o=x"), nullptr);
    GlueEntity entity(env, 2, 0, htonl(0x0a000001), "cn=s,o=x");
    ASSERT_EQ(nexal_init_entity_sic(entity.get()), 0);
    // Init gives five rules, and the first added set brings three more, making eight.
    ASSERT_EQ(entity.get()->sic_rule_count, 5);
    ASSERT_EQ(nexal_entity_add_sic_rule(entity.get(), "ME", "cn=t,o=x", "10.0.0.2", "1", "lea", "none", 0, 0),
              0);
    ASSERT_EQ(entity.get()->sic_rule_count, 8);
    Lines lines;
    EXPECT_EQ(nexal_entity_add_sic_rule(entity.get(), "ME", "cn=t,o=x", "10.0.0.2", "1", "lea", "none", 0, 0),
              -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_SIC_INIT);
    EXPECT_TRUE(lines.has("nexal_entity_add_sic_rule: failed to add OUTBOUND (IP) rule - too many rules"));
    EXPECT_EQ(entity.get()->sic_rule_count, 9);
}

TEST(EntityRulesTest, RefusedEntities)
{
    struct Case {
        const char *what;
        int type;
        int mt;
        bool external_ids;
        const char *line;
    } cases[] = {
        {"unknown type", 19, 0, false, "nexal_init_entity_sic: unknown authentication method: 19"},
        {"multithread fwn1", 6, 1, false,
         "nexal_init_entity_sic: mt encryption does not support method: fwn1"},
        {"external identities", 5, 0, true,
         "nexal_init_entity_sic: Cannot add rule - no access to all SIC identities"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GlueEnv env;
        ASSERT_NE(env.add("cn=me,o=x"), nullptr);
        // Set before init, so the type check sees a multithreaded environment.
        env.get()->mt = c.mt;
        // Leaves init without access to all identities, so it must refuse the entity.
        if (c.external_ids)
            env.get()->sic_env = no_external_handle;
        GlueEntity entity(env, c.type, 0, 0, nullptr);
        Lines lines;
        EXPECT_EQ(nexal_init_entity_sic(entity.get()), -1);
        EXPECT_TRUE(lines.has(c.line));
        // A refused init leaves no rule behind.
        EXPECT_EQ(entity.get()->sic_rule_count, 0);
        env.get()->sic_env = nullptr;
    }
}

} // namespace
