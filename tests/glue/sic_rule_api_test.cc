// Rules the application adds to every identity at once with one method, and
// takes out of all of them again.
#include <gtest/gtest.h>

#include "base/container/hash.h"
#include "glue/sic_glue.h"
#include "sic/policy/pm_rules.h"
#include "tests/glue/glue_test_support.h"
#include "tests/sic/sic_lines_test_support.h"

namespace {

// With two identities, the one returned rule holds one entry per identity, that is 2.
TEST(RuleApiTest, OneRuleForEveryIdentityAndOutAgain)
{
    GlueEnv env;
    ASSERT_NE(env.add("cn=a,o=x"), nullptr);
    ASSERT_NE(env.add("cn=b,o=x"), nullptr);
    NexalSicRule *rule = nullptr;
    ASSERT_EQ(nexal_add_sic_rule(env.get(), PM_OUTBOUND, "ME", "ANY", "18184", "lea", "none", &rule), 0);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(hash_nelements(rule->rules), 2);
    EXPECT_EQ(nexal_delete_sic_rule(env.get(), rule), 0);
}

TEST(RuleApiTest, RefusedRules)
{
    struct Row {
        const char *what;
        const char *port;
        bool external;
        int error;
        const char *line;
    };
    // Null and empty ports both count as NULL parameters. An error of -1 both picks the bad
    // direction 7 and is the errno expected.
    const Row rows[] = {
        {"no port", nullptr, false, NEXAL_ERR_NULL_ARG, "nexal_add_sic_rule: NULL parameters"},
        {"empty port", "", false, NEXAL_ERR_NULL_ARG, "nexal_add_sic_rule: NULL parameters"},
        {"external identities", "1", true, NEXAL_ERR_MULTI_SIC,
         "nexal_add_sic_rule: Cannot add rule - no access to all SIC identities"},
        {"bad direction", "1", false, -1, "nexal_add_sic_rule: Could not init PM pattern"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        GlueEnv env;
        ASSERT_NE(env.add("cn=a,o=x"), nullptr);
        // Setting sic_env makes the identities external, and it is reset to null after each row.
        if (row.external)
            env.get()->sic_env = no_external_handle;
        Lines lines;
        NexalSicRule *rule = nullptr;
        int direction = row.error == -1 ? 7 : PM_INBOUND;
        EXPECT_EQ(nexal_add_sic_rule(env.get(), direction, "ME", "ANY", row.port, "lea", "none", &rule), -1);
        EXPECT_EQ(rule, nullptr);
        EXPECT_EQ(nexal_errno, row.error);
        EXPECT_TRUE(lines.has(row.line));
        env.get()->sic_env = nullptr;
    }
    GlueEnv env;
    // A null rule is refused with NEXAL_ERR_NULL_ARG.
    EXPECT_EQ(nexal_delete_sic_rule(env.get(), nullptr), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
}

} // namespace
