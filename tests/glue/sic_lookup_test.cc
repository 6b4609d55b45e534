// Which identity talks to a peer: by the peer's SIC name, and in the SIC
// server's decision for an accepted connection, with and without the
// application's own decision handler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "glue/sic_glue.h"
#include "session/comm/nexal_conn_info.h"
#include "session/entity/nexal_entity_record.h"
#include "sic/conn/sic_conn_info.h"
#include "tests/glue/glue_test_support.h"
#include "tests/sic/sic_lines_test_support.h"

namespace {

// The context id of the identity that comes first in table order among
// those named.
int first_in_table_order(GlueEnv &env, const NexalSicId *a, const NexalSicId *b)
{
    // The table is walked in its own iteration order, stopping at whichever of a or b comes first;
    // the result is -1 if neither is present.
    hash_iterator *it = hash_iterator_create(env.get()->sic_ids);
    int first = -1;
    while (NexalSicId *id = static_cast<NexalSicId *>(hash_iterator_next(it))) {
        if (id == a || id == b) {
            first = id->ctx_id;
            break;
        }
    }
    hash_iterator_destroy(it);
    return first;
}

TEST(PeerNameTest, ContextIdByPeerSicName)
{
    struct Row {
        const char *what;
        const char *peer;
        int result;
        // The expected id of the -2 row depends on hash iteration order, so first_in_table_order
        // computes it at run time.
        int ctx_id; // -2: the first of the two "o=x" identities in table order
        const char *line;
    };
    // Ids are unnamed 0, x1 1, y 2, x2 3. For "cn=other,o=y" the peer's CN is removed and "o=y" is
    // compared with each identity's name without its CN, so cn=b,o=y matches and gives 2.
    // "cn=lonely" has nothing left after its CN and fails.
    const Row rows[] = {
        {"local name", "local_sic_name", 0, 9, "hv_local communication; using default context id"},
        {"illegal DN", "no dn here", -1, 100, "illegal DN of sic name: no dn here"},
        {"nothing left without its CN", "cn=lonely", -1, 100, "failed to remove peer CN of sic name"},
        {"match ignoring the CN", "cn=other,o=y", 0, 2, "found context id=2"},
        {"case and blanks of values aside", "CN=other, O=Y", 0, 2, "found context id=2"},
        {"first of two in table order", "cn=third,o=x", 0, -2, "found context id="},
        {"no identity matches", "cn=a,o=z", 0, -1, "could not find context id for peer sic name=cn=a,o=z"},
    };
    GlueEnv env;
    NexalSicId *unnamed = env.add(nullptr);
    NexalSicId *x1 = env.add("cn=a,o=x");
    NexalSicId *y = env.add("cn=b,o=y");
    NexalSicId *x2 = env.add("cn=c,o=x");
    ASSERT_TRUE(unnamed && x1 && y && x2);
    // A default of 9 makes the local-name row distinguishable from the real ids 0 to 3.
    env.get()->default_ctx_id = 9;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Lines lines;
        // errno is cleared so a failing row can show that it was set.
        nexal_errno = 0;
        // 100 is a sentinel: the failing rows expect it untouched, while a miss writes -1 and
        // still returns 0.
        int ctx_id = 100;
        EXPECT_EQ(nexal_env_get_context_id_by_peer_sic_name(env.get(), row.peer, &ctx_id), row.result);
        int expected = row.ctx_id == -2 ? first_in_table_order(env, x1, x2) : row.ctx_id;
        EXPECT_EQ(ctx_id, expected);
        EXPECT_TRUE(lines.has(row.line));
        if (row.result == -1) {
            EXPECT_NE(nexal_errno, 0);
        }
    }
    int ctx_id = 0;
    EXPECT_EQ(nexal_env_get_context_id_by_peer_sic_name(env.get(), nullptr, &ctx_id), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
}

// An identity whose name is only a CN cannot be compared. The lookup returns -2 and leaves ctx_id
// at 100.
TEST(PeerNameTest, IdentityNameWithoutRestGivesMinusTwo)
{
    GlueEnv env;
    ASSERT_NE(env.add("cn=only"), nullptr);
    Lines lines;
    int ctx_id = 100;
    EXPECT_EQ(nexal_env_get_context_id_by_peer_sic_name(env.get(), "cn=p,o=x", &ctx_id), -2);
    EXPECT_EQ(ctx_id, 100);
    EXPECT_TRUE(lines.has("failed to remove sic_id CN (ctx id=0)"));
}

TEST(PeerNameTest, SicIdBySicNameIsExact)
{
    GlueEnv env;
    NexalSicId *a = env.add("cn=a,o=x");
    ASSERT_NE(a, nullptr);
    // found is preset to a non-null value so a miss can be seen writing null.
    NexalSicId *found = reinterpret_cast<NexalSicId *>(1);
    EXPECT_EQ(nexal_env_get_sic_id_by_sic_name(env.get(), "cn=a,o=x", &found), 0);
    EXPECT_EQ(found, a);
    // The comparison is exact: a differing case in the attribute name is a miss, unlike the
    // peer-name lookup.
    EXPECT_EQ(nexal_env_get_sic_id_by_sic_name(env.get(), "CN=a,o=x", &found), 0);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(nexal_env_get_sic_id_by_sic_name(env.get(), nullptr, &found), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
}

// The listening entity of a server decision, made by hand.
struct Listening {
    // Only env is filled in; the decision function reaches the environment through this entity,
    // given as the conn info's opaque.
    explicit Listening(GlueEnv &env) { entity.env = env.get(); }
    _NexalEntity entity{};
};

// A connection info as the server builds it.
struct Info {
    // fd 33 is what app_decision is later expected to see.
    Info(void *opaque, const char *client, const char *server)
    {
        sic_conn_info_create(&info);
        sic_conn_info_set_fd(info, 33);
        sic_conn_info_set_opaque(info, opaque);
        sic_conn_info_set_client_sic_name(info, client);
        sic_conn_info_set_server_sic_name(info, server);
    }
    ~Info() { sic_conn_info_destroy(info); }
    SicConnInfo *info = nullptr;
};

TEST(DecisionTest, WithoutApplicationHandlerTheClientNameDecides)
{
    // With no ctx_decision handler, the client name is matched like a peer name. No name, an empty
    // name, no match or external_t_env all give the default, and an illegal DN gives -1 with
    // ctx_id untouched.
    struct Row {
        const char *what;
        const char *client;
        bool external_t_env;
        int result;
        int ctx_id; // -2: the default
    };
    // "cn=peer,o=y" matches "cn=b,o=y", the second identity added, whose id is 1.
    const Row rows[] = {
        {"matching name", "cn=peer,o=y", false, 0, 1},
        {"no name", nullptr, false, 0, -2},
        {"empty name", "", false, 0, -2},
        {"name nobody serves", "cn=peer,o=z", false, 0, -2},
        {"external event loop", "cn=peer,o=y", true, 0, -2},
        {"illegal name", "not a dn", false, -1, 100},
    };
    GlueEnv env;
    ASSERT_NE(env.add("cn=a,o=x"), nullptr);
    ASSERT_NE(env.add("cn=b,o=y"), nullptr);
    Listening listening(env);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        env.get()->external_t_env = row.external_t_env;
        Info info(&listening.entity, row.client, "cn=b,o=y");
        int ctx_id = 100;
        EXPECT_EQ(nexal_sic_get_ctx_id_by_conn_decision_func(info.info, &ctx_id), row.result);
        EXPECT_EQ(ctx_id, row.ctx_id == -2 ? env.get()->default_ctx_id : row.ctx_id);
    }
    env.get()->external_t_env = 0;
}

// An identity that is only a CN leaves the default with result 0 here, where the peer-name lookup
// returned -2.
TEST(DecisionTest, AnIdentityThatCannotLoseItsCnLeavesTheDefault)
{
    GlueEnv env;
    ASSERT_NE(env.add("cn=alone"), nullptr);
    Listening listening(env);
    Info info(&listening.entity, "cn=peer,o=y", nullptr);
    int ctx_id = 100;
    EXPECT_EQ(nexal_sic_get_ctx_id_by_conn_decision_func(info.info, &ctx_id), 0);
    EXPECT_EQ(ctx_id, env.get()->default_ctx_id);
}

// What the application's decision handler was given.
struct Seen {
    int calls = 0;
    int fd = -1;
    std::string client, server;
    int answer = 0;
};
// Global, so that the plain handler function can record into it and the test can read it back.
Seen seen;

// The handler always writes 7 to ctx_id and returns seen.answer, so the test can tell its result
// from the default path.
int app_decision(_NexalEntity *, NexalConnInfo *info, int *ctx_id)
{
    seen.calls++;
    seen.fd = nexal_conn_info_get_fd(info);
    const char *client = nexal_conn_info_get_client_sic_name(info);
    const char *server = nexal_conn_info_get_server_sic_name(info);
    seen.client = client ? client : "(null)";
    seen.server = server ? server : "(null)";
    *ctx_id = 7;
    return seen.answer;
}

// The handler is given a NexalConnInfo, not the SicConnInfo. Its fd, client name and null server
// name come across from the SicConnInfo, and a nonzero answer becomes -1 with a logged line.
TEST(DecisionTest, ApplicationHandlerDecidesOnACopy)
{
    GlueEnv env;
    ASSERT_NE(env.add("cn=a,o=x"), nullptr);
    Listening listening(env);
    listening.entity.ctx_decision = app_decision;
    for (int answer : {0, 5}) {
        SCOPED_TRACE(answer);
        seen = Seen{};
        seen.answer = answer;
        Lines lines;
        Info info(&listening.entity, "cn=peer,o=y", nullptr);
        int ctx_id = 100;
        EXPECT_EQ(nexal_sic_get_ctx_id_by_conn_decision_func(info.info, &ctx_id), answer == 0 ? 0 : -1);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.fd, 33);
        EXPECT_EQ(seen.client, "cn=peer,o=y");
        EXPECT_EQ(seen.server, "(null)");
        if (answer == 0)
            EXPECT_EQ(ctx_id, 7);
        else
            EXPECT_TRUE(lines.has("failed to get context id by NexalConnInfo"));
    }
}

TEST(DecisionTest, MissingPartsAreRefused)
{
    int ctx_id = 0;
    EXPECT_EQ(nexal_sic_get_ctx_id_by_conn_decision_func(nullptr, &ctx_id), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
    // A SicConnInfo without an opaque entity is refused with NEXAL_ERR_MULTI_SIC.
    Info info(nullptr, "cn=peer,o=y", nullptr);
    Lines lines;
    EXPECT_EQ(nexal_sic_get_ctx_id_by_conn_decision_func(info.info, &ctx_id), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_MULTI_SIC);
    EXPECT_TRUE(lines.has("failed to get opaque from SicConnInfo"));
    // errno is reset so the next test starts from 0.
    nexal_errno = 0;
}

TEST(ConnInfoTest, NameSettersCopyAndClear)
{
    NexalConnInfo *info = nexal_conn_info_create();
    ASSERT_NE(info, nullptr);
    char name[] = "cn=x,o=y";
    ASSERT_EQ(nexal_conn_info_set_client_sic_name(info, name), 0);
    // Changing the source after setting leaves the stored name unchanged, so the setter keeps its
    // own copy.
    name[0] = 'C';
    EXPECT_STREQ(nexal_conn_info_get_client_sic_name(info), "cn=x,o=y");
    // Setting null clears the stored name.
    ASSERT_EQ(nexal_conn_info_set_client_sic_name(info, nullptr), 0);
    EXPECT_EQ(nexal_conn_info_get_client_sic_name(info), nullptr);
    ASSERT_EQ(nexal_conn_info_set_server_sic_name(info, "cn=s,o=y"), 0);
    EXPECT_STREQ(nexal_conn_info_get_server_sic_name(info), "cn=s,o=y");
    EXPECT_EQ(nexal_conn_info_set_server_sic_name(nullptr, "x"), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
    nexal_errno = 0;
    nexal_conn_info_destroy(info);
}

} // namespace
