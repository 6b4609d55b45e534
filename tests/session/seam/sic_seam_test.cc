// The secure channel's services as they stand in for it: identities and
// their look-ups, the rules of entities with an authentication port, the
// connect that is never started, and the hand-back of a connection.
#include "session/seam/sic_seam.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "runtime/conn/fwasync.h"
#include "runtime/loop/events.h"
#include "session/entity/lea_entity_types.h"
#include "session/entity/nexal_entity.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/session_test_support.h"

namespace {

// The counter is a global because completion is passed as a plain function pointer; SetUp resets
// it to 0.
int completions;

int completion(FwConn *, void *, int)
{
    completions++;
    return 0;
}

class Seam : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        completions = 0;
    }
    void TearDown() override
    {
        // Entities are destroyed before the environment they were made in.
        nexal_destroy_entity(client);
        nexal_destroy_entity(server);
        nexal_env_destroy(env);
        SessionTest::TearDown();
    }
    // The daemon's pair: a client and a server reached on its clear port.
    void make_env_and_entities(_NexalEnv *made)
    {
        env = made;
        ASSERT_NE(env, nullptr);
        // Options follow as key and value pairs, ended by 0. The address and port are given in
        // network byte order, and the port is passed as an int.
        client = nexal_init_entity(env, LEA_CLIENT, 0);
        server = nexal_init_entity(env, LEA_SERVER, NEXAL_SERVER_IP, htonl(0x7F000001), NEXAL_SERVER_PORT,
                                   int(htons(18184)), 0);
        ASSERT_NE(client, nullptr);
        ASSERT_NE(server, nullptr);
    }

    _NexalEnv *env = nullptr;
    _NexalEntity *client = nullptr;
    _NexalEntity *server = nullptr;
};

TEST_F(Seam, IdentityLookups)
{
    make_env_and_entities(nexal_init(NEXAL_SIC_NAME, "CN=me", 0));
    SicHandle *handle = reinterpret_cast<SicHandle *>(1);
    // The handle starts non-null, so the expectation below shows the lookup writing null into it
    // rather than leaving it alone.
    EXPECT_EQ(nexal_env_get_sic_handle_by_context_id(env, env->default_ctx_id, &handle), 0);
    EXPECT_EQ(handle, nullptr) << "identities here have no SIC handle";
    // The same lookup without an environment finds it through the entity passed in.
    EXPECT_EQ(nexal_get_sic_handle_by_context_id(env->default_ctx_id, &handle, server), 0);

    // An unknown context id fails with NEXAL_ERR_MULTI_SIC and logs the id.
    EXPECT_EQ(nexal_env_get_sic_handle_by_context_id(env, 5, &handle), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_MULTI_SIC);
    EXPECT_TRUE(logged("nexal_env_get_sic_handle_by_context_id: failed to find sic id (ctx id=5)"));
    // A null output pointer fails before any lookup is made.
    EXPECT_EQ(nexal_env_get_sic_handle_by_context_id(env, 0, nullptr), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
    // A null entity fails even for context id 0.
    EXPECT_EQ(nexal_get_sic_handle_by_context_id(0, &handle, nullptr), -1);
    EXPECT_TRUE(logged("nexal_get_sic_handle_by_context_id: NULL ent or env or sic handle (ctx id=0)"));

    int ctx_id = -1;
    EXPECT_EQ(nexal_sic_get_ctx_id_by_conn_decision_func(nullptr, &ctx_id), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
}

TEST_F(Seam, ConnectIsNeverStartedAndNeverCompletes)
{
    make_env_and_entities(nexal_init(0));
    // Auth type 8 with an environment made without SIC options fails as soon as it looks up the
    // SIC environment for context 0.
    server->auth_type = 8;
    EXPECT_EQ(nexal_sic_connect(client, server, server->ip, htons(18190), completion, nullptr), -1);
    EXPECT_TRUE(logged("nexal_sic_connect: failed to get sic env by context id (ctx id=0)"));

    // Types 1 to 4 use their old service names.
    server->auth_type = 1;
    // Clearing the log lines means the check below can only match a line written by this attempt.
    clear_lines();
    EXPECT_EQ(nexal_sic_connect(client, server, server->ip, htons(18190), completion, nullptr), -1);
    EXPECT_TRUE(logged("nexal_sic_connect: using old SIC service name"));

    // An auth type outside the known ones is rejected with its own log line.
    server->auth_type = 19;
    EXPECT_EQ(nexal_sic_connect(client, server, server->ip, htons(18190), completion, nullptr), -1);
    EXPECT_TRUE(logged("nexal_sic_connect: unknown auth type"));

    // Not even a loop turn brings a completion.
    T_event_mainloop_iter(env->t_env);
    // The connect returned -1 and scheduled nothing, so the completion callback is never called.
    EXPECT_EQ(completions, 0);
}

// Gives a non-null handle for any context id, so connect gets past the handle lookup and reaches
// the point where a secure channel client is needed.
int handle_for_any(int, SicHandle **handle)
{
    *handle = reinterpret_cast<SicHandle *>(0x100);
    return 0;
}

TEST_F(Seam, ConnectWithAHandleStillNeedsTheSecureChannel)
{
    // Makes the environment with handle_for_any as its handle lookup.
    make_env_and_entities(nexal_init(NEXAL_SIC_ENV, handle_for_any, 0));
    server->auth_type = 8;
    EXPECT_EQ(nexal_sic_connect(client, server, server->ip, htons(18190), completion, nullptr), -1);
    // The log line names the destination address, the port and the service.
    EXPECT_TRUE(
        logged("nexal_sic_connect: no secure channel client in this build for 127.0.0.1:18190 service lea"));
    // No completion is called here either.
    EXPECT_EQ(completions, 0);
}

TEST_F(Seam, EntityWithAnAuthenticationPortIsRefused)
{
    make_env_and_entities(nexal_init(0));
    // The entity asks for an inbound rule for port 18190 with auth type 8. Adding the rule to the
    // policy fails, and that failure makes the whole entity init return null. The four log lines
    // below trace the failure from the rule up to nexal_v_init_entity.
    EXPECT_EQ(nexal_init_entity(env, LEA_SERVER, NEXAL_ENTITY_NAME, "lea_server", NEXAL_SERVER_AUTH_PORT,
                                int(htons(18190)), NEXAL_SERVER_AUTH_TYPE, 8, NEXAL_ENTITY_SIC_NAME,
                                "CN=peer", 0),
              nullptr);
    EXPECT_TRUE(logged("nexal_entity_add_sic_rule: adding rules: apply_to: ME, peer: CN=peer, d_ip: NULL, "
                       "dport 18190, svc: lea, method: sslca"));
    EXPECT_TRUE(logged("nexal_create_and_add_sic_rule: failed to add rule to policy rc=-1 (ctx id=0)"));
    EXPECT_TRUE(
        logged("nexal_entity_add_sic_rule: failed to add INBOUND rule - failed to add nexal sic rule"));
    EXPECT_TRUE(logged("nexal_v_init_entity: nexal_init_entity_sic failed"));

    // Auth type 19 is refused before any rule is tried.
    EXPECT_EQ(nexal_init_entity(env, LEA_SERVER, NEXAL_SERVER_AUTH_PORT, int(htons(18190)),
                                NEXAL_SERVER_AUTH_TYPE, 19, 0),
              nullptr);
    EXPECT_TRUE(logged("nexal_init_entity_sic: unknown authentication method: 19"));
}

TEST_F(Seam, EntityRulesThatNeedNoPolicy)
{
    // Without an authentication type and with a policy file, no rule is added.
    make_env_and_entities(nexal_init(NEXAL_SIC_POLICY_FILE, "policy.C", 0));
    // With an auth port but no auth type, and with a policy file loaded, the entity is made and no
    // SIC rules are added.
    _NexalEntity *entity = nexal_init_entity(env, LEA_SERVER, NEXAL_SERVER_AUTH_PORT, int(htons(18190)), 0);
    ASSERT_NE(entity, nullptr);
    EXPECT_TRUE(logged("nexal_init_entity_sic: policy file loaded - no rules added to SIC"));
    // The fixture's TearDown only destroys client and server, so this extra entity is destroyed
    // here.
    nexal_destroy_entity(entity);
}

TEST_F(Seam, MultithreadRefusesMethodsWithoutThreadSafety)
{
    // A multithreaded environment refuses auth type 6, which the log calls fwn1.
    make_env_and_entities(nexal_init(NEXAL_MT, 0));
    EXPECT_EQ(nexal_init_entity(env, LEA_SERVER, NEXAL_SERVER_AUTH_PORT, int(htons(18190)),
                                NEXAL_SERVER_AUTH_TYPE, 6, 0),
              nullptr);
    EXPECT_TRUE(logged("nexal_init_entity_sic: mt encryption does not support method: fwn1"));
}

TEST_F(Seam, NineRuleSlotsTheTenthFails)
{
    make_env_and_entities(nexal_init(0));
    // The fields are set directly, so nexal_init_entity_sic runs on the existing server entity
    // instead of through nexal_init_entity.
    server->auth_port = htons(18190);
    server->auth_type = 8;
    // Each slot gets a distinct non-null pointer, filling every one of the NEXAL_ENTITY_SIC_RULES
    // slots.
    int markers[NEXAL_ENTITY_SIC_RULES];
    for (int i = 0; i < NEXAL_ENTITY_SIC_RULES; i++)
        server->sic_rules[server->sic_rule_count++] = reinterpret_cast<NexalSicRule *>(&markers[i]);
    // With every slot taken, adding the inbound rule fails with NEXAL_ERR_SIC_INIT and leaves the
    // count unchanged.
    EXPECT_EQ(nexal_init_entity_sic(server), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_SIC_INIT);
    EXPECT_TRUE(logged("nexal_entity_add_sic_rule: failed to add INBOUND rule - too many rules"));
    EXPECT_EQ(server->sic_rule_count, NEXAL_ENTITY_SIC_RULES);

    // Rules this build cannot have made cannot be deleted either; the slots
    // are cleared all the same.
    EXPECT_EQ(nexal_destroy_entity_sic(server), -1);
    // Deleting fails, yet the count drops to 0, so the slots are emptied whatever the deletion
    // result.
    EXPECT_TRUE(logged("nexal_destroy_entity_sic: failed to delete nexal sic rule 8"));
    EXPECT_EQ(server->sic_rule_count, 0);
}

// Both handlers return 1; the tests only compare their addresses.
int sic_level(FwConn *, void *, int)
{
    return 1;
}
int session_level(FwConn *, void *, int)
{
    return 1;
}
void sic_end(FwConn *) {}
void session_end(FwConn *) {}

TEST_F(Seam, ConnectionGoesBackToTheSecureChannelsLevel)
{
    // A loop and socket pair of its own, apart from the fixture's environment.
    fwd_env *loop = fwd_env_init();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    FwConn *conn = fwasync_new_conn_e(loop, sv[0]);
    ASSERT_NE(conn, nullptr);
    conn->handler = sic_level;
    conn->end_cb = sic_end;
    // Enters session_level on top of sic_level. The 13 is what the secure channel sees again after
    // the hand-back, as checked below.
    ASSERT_EQ(fwasync_handler_call(conn, session_level, 13), 1);
    // Session-level state that the hand-back must undo: the end callback, a timeout handler and
    // timeout, one-call mode and a pending 12-byte read.
    conn->end_cb = session_end;
    conn->timeout_handler = session_level;
    fwasync_set_timeout(conn, 5000);
    fwasync_conn_set_mode(conn, FWASYNC_ONE_CALL);
    fwasync_conn_get(conn, 12);

    // Restores the secure channel's handler and end callback and clears everything the session
    // level set.
    nexal_return_handler_to_sic(conn);
    EXPECT_EQ(conn->handler, sic_level);
    EXPECT_EQ(conn->end_cb, sic_end);
    EXPECT_EQ(conn->value, 13) << "the secure channel goes on from its return state";
    EXPECT_EQ(conn->timeout_handler, nullptr);
    EXPECT_EQ(conn->timeout, 0);
    EXPECT_EQ(conn->mode & FWASYNC_ONE_CALL, 0u);
    EXPECT_EQ(conn->req_len, 0u);
    EXPECT_EQ(conn->stack, nullptr);

    int ctx_id = -1;
    // The context id stored on the connection is the one read back.
    fwasync_set_ctx_id(conn, 3);
    EXPECT_EQ(sic_get_fwconn_context_id(conn, &ctx_id), 0);
    EXPECT_EQ(ctx_id, 3);
    // Before any SSL error is set, the error code is 0 and the message is null.
    EXPECT_EQ(sic_errno(conn), 0);
    EXPECT_EQ(sic_errmsg(conn), nullptr);
    fwasync_set_ssl_err_msg(conn, "handshake failed");
    // The code is read straight from the connection field.
    conn->ssl_err_code = 101;
    EXPECT_EQ(sic_errno(conn), 101);
    EXPECT_STREQ(sic_errmsg(conn), "handshake failed");

    // The end is processed by a loop run before the peer socket is closed and the loop is
    // destroyed.
    fwasync_end_conn(conn);
    T_event_mainloop_e(loop);
    close(sv[1]);
    fwd_env_destroy(loop);
}

TEST_F(Seam, QueriesOfMissingRecords)
{
    int ctx_id = 0;
    // Each query on a null record returns its failure value: -1, 0 or null.
    EXPECT_EQ(sic_get_fwconn_context_id(nullptr, &ctx_id), -1);
    EXPECT_TRUE(logged("sic_get_fwconn_context_id: NULL conn or context id pointer"));
    EXPECT_EQ(sic_errno(nullptr), 0);
    EXPECT_EQ(getFwPeer_naddrs(nullptr), -1);
    EXPECT_EQ(get_peer_addr(nullptr, 0), -1);
    EXPECT_EQ(getFwPeer_fwa1name(nullptr), nullptr);
    EXPECT_EQ(sic_stop_server(nullptr), -1);
    EXPECT_EQ(nexal_destroy_sic_id_internal(nullptr, nullptr), -1);
    EXPECT_TRUE(logged("nexal_destroy_sic_id_internal: NULL env or sic id"));
    EXPECT_EQ(nexal_init_sic_id_internal(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr),
              nullptr);
    EXPECT_TRUE(logged("nexal_init_sic_id_internal: NULL env"));
}

TEST_F(Seam, ServerListenerIsNeverMade)
{
    // No listener is built, and the log names the port. With null decision and lookup functions,
    // the parameter check refuses the call first.
    EXPECT_EQ(sic_mult_identity_server_addrbind(nullptr, 0, 18190, completion, 2,
                                                nexal_sic_get_ctx_id_by_conn_decision_func,
                                                nexal_get_sic_handle_by_context_id, nullptr),
              nullptr);
    EXPECT_TRUE(logged("no secure channel server in this build (port 18190)"));
    EXPECT_EQ(sic_mult_identity_server_addrbind(nullptr, 0, 18190, completion, 2, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_TRUE(logged("sic_server_addrbind_internal: Parameters error"));
}

} // namespace
