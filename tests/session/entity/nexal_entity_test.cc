// Entities of the LEA client and server types from tag lists, their
// configuration keys and the authentication types.
#include "session/entity/nexal_entity.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "runtime/loop/events.h"
#include "runtime/resolve/internal/resolver_ops.h"
#include "runtime/resolve/resolve.h"
#include "session/entity/internal/nexal_entity_internal.h"
#include "session/entity/lea_entity_types.h"
#include "session/entity/nexal_auth_type.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_info.h"
#include "session/event/nexal_event.h"
#include "session/session_test_support.h"
#include "sic/methods/sic_method_table.h"

namespace {

// The handlers do nothing. The tests compare only the pointers that the entity stores.
int start_handler(_NexalSession *)
{
    return 0;
}
int end_handler(_NexalSession *)
{
    return 0;
}
int signal_handler(_NexalSession *, int)
{
    return 0;
}
void record_handler() {}
void eof_handler() {}

// Each test gets a fresh environment from a tag list of just the ending 0. TearDown destroys the
// entity stored in `entity` before the environment it belongs to.
class Entity : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        env = nexal_init(0);
        ASSERT_NE(env, nullptr);
    }
    void TearDown() override
    {
        nexal_destroy_entity(entity);
        nexal_env_destroy(env);
        SessionTest::TearDown();
    }
    // A configuration value of the environment's store.
    void conf(const char *section, const char *key, const char *value)
    {
        // Keys are looked up in a section named after the entity, so an entity named "srv" reads
        // the section "srv".
        ASSERT_EQ(nexal_info_set(env->info, section, key, value, nullptr), 0);
    }

    _NexalEnv *env = nullptr;
    _NexalEntity *entity = nullptr;
};

TEST_F(Entity, EndTagAloneGivesDefaults)
{
    // A new entity takes the next value of the environment's id counter, so its id is the counter
    // plus one.
    uint32_t before = env->id_counter;
    entity = nexal_init_entity(env, LEA_CLIENT, 0);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(nexal_get_entity_id(entity), before + 1);
    EXPECT_EQ(nexal_get_entity_env(entity), env);
    EXPECT_EQ(nexal_get_entity_name(entity), nullptr);
    EXPECT_EQ(entity->type, LEA_CLIENT);
    EXPECT_EQ(entity->auth_type, 0);
    EXPECT_EQ(entity->conn_buf_size, 4194304);
    EXPECT_EQ(entity->ctx_decision_state, 2);
    EXPECT_EQ(entity->listen_fd, -1);
    EXPECT_STREQ(entity->sic_service, "lea");
    EXPECT_NE(entity->comms, nullptr);
    // An entity with no name has no configuration section to read, so the configuring line must
    // not appear.
    EXPECT_FALSE(logged("Configuring entity")) << "no name, no configuration keys";
    EXPECT_TRUE(logged("nexal_init_entity_sic: called for the client side"));
}

// The daemon's client: its handlers, those of the LEA type in their slots.
TEST_F(Entity, LeaClientWithHandlers)
{
    // Tags come as pairs of tag and value, and the list ends with 0. The start and end tags fill
    // named fields, while the type's own tags fill hook slots by their place in the type's tag
    // list.
    entity =
        nexal_init_entity(env, LEA_CLIENT, NEXAL_SESSION_START_HANDLER, start_handler, 0x10402,
                          record_handler, 0x10404, eof_handler, NEXAL_SESSION_END_HANDLER, end_handler, 0);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->session_start, start_handler);
    EXPECT_EQ(entity->session_end, end_handler);
    EXPECT_EQ(*nexal_get_entity_hook_by_idx(entity, 1), record_handler) << "0x10402 is the second tag";
    EXPECT_EQ(*nexal_get_entity_hook_by_idx(entity, 3), eof_handler);
    EXPECT_EQ(*nexal_get_entity_hook_by_idx(entity, 0), nullptr);
    // The valid slots run from 0 to 19. Slot 19 gives the address of the last slot, and slot 20
    // gives null plus a log line.
    EXPECT_EQ(nexal_get_entity_hook_by_idx(entity, 19), &entity->type_hooks[19]);
    EXPECT_EQ(nexal_get_entity_hook_by_idx(entity, 20), nullptr);
    EXPECT_TRUE(logged("nexal_get_entity_hook_by_idx: idx = 20 is out of bounds"));
}

// The daemon's server description: name, address and ports in network order.
TEST_F(Entity, LeaServerDescription)
{
    // The address and the port are given already in network order and are stored as given.
    // NEXAL_NO_NAGLE takes no value and sets `no_nagle` on its own. A limit of one session per
    // comm shows up as the per-session comm flag.
    entity = nexal_init_entity(env, LEA_SERVER, NEXAL_ENTITY_NAME, "lea_server", NEXAL_SERVER_IP,
                               htonl(0xC0000201), NEXAL_SERVER_PORT, int(htons(18184)), NEXAL_ENTITY_SIC_NAME,
                               "", NEXAL_MAX_SESSIONS_PER_COMM, 1, NEXAL_CONN_BUF_SIZE, 8192, NEXAL_NO_NAGLE,
                               NEXAL_QUEUE_SIZE_LIMIT, 3, NEXAL_ENTITY_SERVICE, "lea_svc", 0x10507,
                               record_handler, 0);
    ASSERT_NE(entity, nullptr);
    EXPECT_STREQ(nexal_get_entity_name(entity), "lea_server");
    EXPECT_EQ(entity->ip, htonl(0xC0000201));
    EXPECT_EQ(entity->port, htons(18184));
    // An empty SIC name is kept as null rather than as an empty string.
    EXPECT_EQ(entity->sic_name, nullptr) << "an empty SIC name is none";
    EXPECT_EQ(entity->flags & NEXAL_ENTITY_COMM_PER_SESSION, NEXAL_ENTITY_COMM_PER_SESSION);
    EXPECT_EQ(entity->conn_buf_size, 8192);
    EXPECT_EQ(entity->no_nagle, 1);
    EXPECT_EQ(entity->queue_size_limit, 3);
    EXPECT_STREQ(entity->sic_service, "lea_svc");
    // The server type's tag 0x10507 lands in slot 6.
    EXPECT_EQ(entity->type_hooks[6], record_handler);
    EXPECT_TRUE(logged("Configuring entity lea_server"));
    EXPECT_TRUE(logged("nexal_init_entity_sic: using clear connection"));
}

// Every refused tag makes creation fail with the bad-attribute code and a log line naming the tag.
// This holds for a client tag given to the server type as well.
TEST_F(Entity, UnknownTagsAreRefused)
{
    // A tag of the other LEA type, a tag of no type, a reserved negative tag.
    for (int32_t tag : {0x10402, 0x10006 + 0x100, -8}) {
        SCOPED_TRACE(tag);
        // The code is reset first so that the check below sees only what this call set.
        nexal_errno = 0;
        EXPECT_EQ(nexal_init_entity(env, LEA_SERVER, tag, record_handler, 0), nullptr);
        EXPECT_EQ(nexal_errno, NEXAL_ERR_BAD_ATTR);
        EXPECT_TRUE(logged("Unknown attribute value " + std::to_string(tag)));
    }
    // With no environment, creation fails with the null-argument code.
    EXPECT_EQ(nexal_init_entity(nullptr, LEA_CLIENT, 0), nullptr);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
}

TEST_F(Entity, CreationChecksAfterTheTags)
{
    // The decision state is checked only after the tags are applied (the default is 2). The SIC
    // binding made by then is released again, as the second log line shows.
    EXPECT_EQ(nexal_init_entity(env, LEA_CLIENT, NEXAL_CTX_DECISION_STATE, 4, 0), nullptr);
    EXPECT_TRUE(logged("nexal_v_init_entity: invalid ctx decision state"));
    EXPECT_TRUE(logged("nexal_destroy_entity_sic: deleting sic rules")) << "the binding is released";

    // 255 characters is the longest SIC name accepted. One more character fails creation and sets
    // the SIC-init code.
    std::string longest(255, 'n');
    entity = nexal_init_entity(env, LEA_SERVER, NEXAL_ENTITY_SIC_NAME, longest.c_str(), 0);
    ASSERT_NE(entity, nullptr);
    nexal_errno = 0;
    EXPECT_EQ(nexal_init_entity(env, LEA_SERVER, NEXAL_ENTITY_SIC_NAME, (longest + "n").c_str(), 0), nullptr);
    EXPECT_TRUE(logged("nexal_config_entity: SIC name exceeds 255 characters"));
    EXPECT_EQ(nexal_errno, NEXAL_ERR_SIC_INIT) << "the caller learns why";

    // Earlier lines are dropped so that the check below sees only this call's lines.
    clear_lines();
    // For the LEA client, a signal handler is not an error. It is ignored with a log line, and the
    // entity is still made.
    _NexalEntity *with_signals = nexal_init_entity(env, LEA_CLIENT, NEXAL_SIGNAL_HANDLER, signal_handler, 0);
    ASSERT_NE(with_signals, nullptr);
    EXPECT_TRUE(logged("You cannot use signals_handler in this type of entity"));
    nexal_destroy_entity(with_signals);
}

TEST_F(Entity, ConfigurationKeysReplaceTheTags)
{
    // Keys in the entity's section override its tags. Here the SIC name and the port given as tags
    // lose to the file's values. The address is set, so the host key is not used. The text "sslca"
    // becomes type 8.
    conf("srv", "nexal_entity_sic_name", "CN=from_conf");
    conf("srv", "conn_buf_size", "65536");
    conf("srv", "no_nagle", "true");
    conf("srv", "port", "18184");
    conf("srv", "auth_port", "0");
    conf("srv", "auth_type", "sslca");
    conf("srv", "ip", "192.0.2.7");
    conf("srv", "host", "ignored.invalid");
    entity = nexal_init_entity(env, LEA_SERVER, NEXAL_ENTITY_NAME, "srv", NEXAL_SERVER_PORT, 1,
                               NEXAL_ENTITY_SIC_NAME, "CN=from_tag", 0);
    ASSERT_NE(entity, nullptr);
    EXPECT_STREQ(entity->sic_name, "CN=from_conf");
    EXPECT_EQ(entity->conn_buf_size, 65536);
    EXPECT_EQ(entity->no_nagle, 1);
    // The decimal text of the port is stored in network order, just like the port tag.
    EXPECT_EQ(entity->port, htons(18184));
    EXPECT_EQ(entity->auth_type, 8);
    EXPECT_EQ(entity->ip, inet_addr("192.0.2.7"));
    EXPECT_TRUE(logged("nexal_config_entity: changed conn_buf_size to 65536"));
    EXPECT_TRUE(logged("nexal_config_entity: disabling Nagle's algorithm"));
}

TEST_F(Entity, HostIsResolvedWhenThereIsNoIp)
{
    conf("srv", "host", "127.0.0.3");
    // With no ip key, the host key is resolved and the result becomes the address. Both appear in
    // one log line.
    entity = nexal_init_entity(env, LEA_SERVER, NEXAL_ENTITY_NAME, "srv", 0);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->ip, inet_addr("127.0.0.3"));
    EXPECT_TRUE(logged("host=127.0.0.3 ip=127.0.0.3"));
}

// Each bad value alone is enough to refuse the entity, whether it is a zero, a negative or a
// trailing-text buffer size, an unknown auth type text, or a host the resolver cannot find.
TEST_F(Entity, BadConfigurationValuesRefuseTheEntity)
{
    struct Case {
        const char *key;
        const char *value;
        const char *line;
    };
    const Case cases[] = {
        {"conn_buf_size", "0", "nexal_config_entity: failed to convert conn_buf_size"},
        {"conn_buf_size", "-5", "nexal_config_entity: failed to convert conn_buf_size"},
        {"conn_buf_size", "12k", "nexal_config_entity: failed to convert conn_buf_size"},
        {"auth_type", "sslca_x", "nexal_config_entity: unknown auth type"},
        {"host", "lea.example", "Unable to resolve lea.example"},
    };
    // A resolver that knows no name.
    static hv_resolver_ops knows_nothing = *hv__resolver();
    knows_nothing.gethostbyname_r = [](const char *, hostent *, char *, size_t, hostent **result,
                                       int *h_err) {
        *result = nullptr;
        *h_err = HOST_NOT_FOUND;
        return 0;
    };
    hv__set_resolver_ops(&knows_nothing);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        NexalInfo *fresh = nexal_info_init();
        // The swap puts an empty store in the environment and leaves the old store in `fresh`,
        // which is then destroyed. Each case therefore sees only its own key.
        std::swap(fresh, env->info);
        nexal_info_destroy(fresh);
        conf("bad", c.key, c.value);
        clear_lines();
        EXPECT_EQ(nexal_init_entity(env, LEA_CLIENT, NEXAL_ENTITY_NAME, "bad", 0), nullptr);
        EXPECT_TRUE(logged(c.line));
    }
    hv__set_resolver_ops(nullptr);
}

TEST_F(Entity, AuthTypeTexts)
{
    const struct {
        const char *text;
        int type;
    } cases[] = {
        {"auth_nexal", 1},
        {"auth_nexal_v2", 1},
        {"ssl_nexal", 2},
        {"ssl_nexal.old", 2},
        {"ssl_clear_nexal", 4},
        {"none", 5},
        {"fwn1", 6},
        {"ssl", 7},
        {"sslca", 8},
        {"asym_sslca", 9},
        {"local", 10},
        {"sslca_comp", 11},
        {"sslca_rc4", 12},
        {"sslca_rc4_comp", 13},
        {"asym_sslca_comp", 14},
        {"asym_sslca_rc4", 15},
        {"asym_sslca_rc4_comp", 16},
        {"ssl_clear", 17},
        {"sslca_clear", 18},
        {"sslca ", -1},
        {"sslcax", -1},
        {"ssl_clear_nexal2", -1},
        {"SSLCA", -1},
        {"", -1},
    };
    // Matching is exact and case-sensitive over the whole text, so a trailing space, an extra
    // suffix or upper case gives -1. Some texts share a type, such as the two auth_nexal forms (1)
    // and the two ssl_nexal forms (2). No text gives 3.
    for (const auto &c : cases)
        EXPECT_EQ(nexal__auth_type_from_text(c.text), c.type) << '"' << c.text << '"';
}

// The names applications give the types: the daemon's auth_type table,
// where "none" is 5, "ssl_clear_nexal" is 17 (the entity key's text for 4)
// and the entity key's other texts name nothing.
TEST_F(Entity, AuthTypeNamesOfApplications)
{
    const struct {
        std::string name;
        int type;
    } cases[] = {
        {"none", 5},
        {"fwn1", 6},
        {"ssl", 7},
        {"sslca", 8},
        {"asym_sslca", 9},
        {"local", 10},
        {"sslca_comp", 11},
        {"sslca_rc4", 12},
        {"sslca_rc4_comp", 13},
        {"asym_sslca_comp", 14},
        {"asym_sslca_rc4", 15},
        {"asym_sslca_rc4_comp", 16},
        {"ssl_clear_nexal", 17},
        {"sslca_clear", 18},
        {"ssl_clear", -1},
        {"auth_nexal", -1},
        {"ssl_nexal", -1},
        {"None", -1},
        {"SSLCA", -1},
        {"sslca ", -1},
        {"sslc", -1},
        {"", -1},
        // A configuration file's value may hold a NUL: the name is the
        // whole value.
        {std::string("sslca\0", 6), -1},
        {std::string("sslca\0x", 7), -1},
    };
    for (const auto &c : cases) {
        // The string's full length is passed on, so a name with a NUL inside it matches no entry.
        EXPECT_EQ(nexal_auth_type_by_name(c.name), c.type) << '"' << c.name << '"';
        // Only names that are found are checked in reverse: each type from 5 to 18 gives back
        // exactly the name listed for it.
        if (c.type > 0) {
            EXPECT_STREQ(nexal_auth_type_name(c.type), c.name.c_str()) << c.type;
        }
    }
    // Types outside 5 to 18 have no name, including those from 1 to 4 that the entity key's texts
    // reach.
    for (const int unnamed : {0, 1, 2, 3, 4, 19, 999, -1})
        EXPECT_EQ(nexal_auth_type_name(unnamed), nullptr) << unnamed;
    // The names are joined with ", " in type order, from 5 to 18.
    EXPECT_EQ(nexal_auth_type_names(),
              "none, fwn1, ssl, sslca, asym_sslca, local, sslca_comp, sslca_rc4, "
              "sslca_rc4_comp, asym_sslca_comp, asym_sslca_rc4, asym_sslca_rc4_comp, "
              "ssl_clear_nexal, sslca_clear");
}

// The library's method each type runs, the service name the peers of the
// oldest types listen for, and whether the method proves the peer's SIC
// name: the glue's table of the types, row by row.
TEST_F(Entity, AuthTypeMethodsOfTheLibrary)
{
    const struct {
        int type;
        const char *method;
        const char *old_service;
        bool certified;
    } rows[] = {
        {1, "fwn1", "fwn1_nexal", false},
        {2, "ssl", "ssl_nexal", false},
        {3, "ssl", "ssl_nexal", false},
        {4, "sslclear", "ssl_clear_nexal", false},
        {5, "none", nullptr, false},
        {6, "fwn1", nullptr, false},
        {7, "ssl", nullptr, false},
        {8, "sslca", nullptr, true},
        {9, "asym_sslca", nullptr, true},
        {10, "local", nullptr, false},
        {11, "sslca_comp", nullptr, true},
        {12, "sslca_rc4", nullptr, true},
        {13, "sslca_rc4_comp", nullptr, true},
        {14, "asym_sslca_comp", nullptr, true},
        {15, "asym_sslca_rc4", nullptr, true},
        {16, "asym_sslca_rc4_comp", nullptr, true},
        {17, "sslclear", nullptr, false},
        {18, "sslca_clear", nullptr, true},
        {999, "hv_local", nullptr, false},
    };
    // Types 2 and 3 share the ssl method, and 4 and 17 share sslclear. Only types 1 to 4 have an
    // old service name. Type 999 runs hv_local.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.type);
        EXPECT_STREQ(nexal_auth_type_method(row.type), row.method);
        EXPECT_STREQ(nexal_auth_type_old_service(row.type), row.old_service);
        // The method name must be found in the SIC method table, and that row's `sic_names` flag
        // must match the certified column. The flag is set only for the sslca family.
        const SicMethodRow *method = sic_method_row(nexal_auth_type_method(row.type));
        ASSERT_NE(method, nullptr) << "a method of the library's table";
        EXPECT_EQ(method->sic_names, row.certified);
    }
    for (const int unknown : {0, 19, 998, -1}) {
        EXPECT_EQ(nexal_auth_type_method(unknown), nullptr) << unknown;
        EXPECT_EQ(nexal_auth_type_old_service(unknown), nullptr) << unknown;
    }
}

TEST_F(Entity, AuthTypeNormalisation)
{
    const struct {
        int type;
        int outgoing;
        int incoming;
    } cases[] = {
        {0, 6, 6},    {1, 1, 1},       {2, 2, 2},    {3, 2, 3},    {4, 4, 4},       {8, 8, 8},
        {18, 18, 18}, {999, 999, 999}, {19, 19, 19}, {-1, -1, -1}, {998, 998, 998},
    };
    // Type 0 becomes 6 in both directions. Type 3 becomes 2 for outgoing use but stays 3 for
    // incoming use. Every other value listed comes back unchanged.
    for (const auto &c : cases) {
        EXPECT_EQ(nexal_get_auth_type(c.type, 0), c.outgoing) << c.type;
        EXPECT_EQ(nexal_get_auth_type(c.type, 1), c.incoming) << c.type;
    }
    // Type 19 is logged as bad, while type 999 is returned without that line.
    EXPECT_TRUE(logged("nexal_get_auth_type: Bad auth_type 19"));
    EXPECT_FALSE(logged("nexal_get_auth_type: Bad auth_type 999"));
    // An entity without a type takes 6, whose method its default rule names.
    EXPECT_STREQ(nexal_auth_type_default_method(), "fwn1");
}

TEST_F(Entity, EntityTypeDescriptors)
{
    // The two LEA types carry type ids 4 and 5.
    EXPECT_EQ(LEA_CLIENT->type_id, 4);
    EXPECT_EQ(LEA_SERVER->type_id, 5);
    _NexalEntityType type;
    const int32_t tags[] = {0x10601, -1};
    // The tag list ends with -1, and its pointer is stored as given, so the array has to outlive
    // the type.
    ASSERT_EQ(nexal_init_entity_type(&type, 6, "six", nullptr, nullptr, nullptr, signal_handler, nullptr,
                                     nullptr, nullptr, tags),
              0);
    EXPECT_EQ(type.event_handler, signal_handler);
    EXPECT_EQ(type.tags, tags);
    // A type without a name is refused with -1 and a log line.
    EXPECT_EQ(nexal_init_entity_type(&type, 6, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, tags),
              -1);
    EXPECT_TRUE(logged("nexal_create_entity_type: NULL args"));

    // Unlike the LEA client, this type takes the signal handler tag without logging the refusal
    // line.
    entity = nexal_init_entity(env, &type, NEXAL_SIGNAL_HANDLER, signal_handler, 0x10601, record_handler, 0);
    ASSERT_NE(entity, nullptr);
    EXPECT_FALSE(logged("You cannot use signals_handler"));
}

TEST_F(Entity, DestroyStopsARunningServer)
{
    entity = nexal_init_entity(env, LEA_SERVER, 0);
    ASSERT_NE(entity, nullptr);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    T_event_set_socket_e(
        env->t_env, sv[0], [](int, void *) { return 0; }, nullptr);
    entity->listen_fd = sv[0];
    entity->mem_event_id = nexal_new_event_id();
    ASSERT_EQ(nexal_set_event_handler(env, entity->mem_event_id, mem_comm_event_handler, entity), 0);
    entity->flags |= NEXAL_ENTITY_SERVER_RUNNING;
    int event_id = entity->mem_event_id;

    // Destroying the entity stops the server. The socket is unregistered, the event handler is
    // removed (so removing it again gives -1), and the listening end is closed.
    nexal_destroy_entity(entity);
    // Set to null so that TearDown does not destroy the entity a second time.
    entity = nullptr;
    EXPECT_TRUE(logged("nexal_stop_server: server stopped"));
    EXPECT_EQ(env->t_env->registered, 1u) << "only the trigger socket is left";
    EXPECT_EQ(nexal_del_event_handler(env, event_id, mem_comm_event_handler, nullptr), -1);
    // MSG_NOSIGNAL makes a send to the closed peer return -1 instead of raising SIGPIPE in the
    // test process.
    EXPECT_EQ(send(sv[1], "x", 1, MSG_NOSIGNAL), -1) << "the listening end is closed";
    close(sv[1]);
}

TEST(EntitySignals, Mapper)
{
    // Three codes are mapped, and the second and third map crosswise to each other. A code outside
    // them comes back unchanged.
    EXPECT_EQ(nexal_hvd_signals_mapper(0x20001), 0x21201);
    EXPECT_EQ(nexal_hvd_signals_mapper(0x20002), 0x21203);
    EXPECT_EQ(nexal_hvd_signals_mapper(0x20003), 0x21202);
    EXPECT_EQ(nexal_hvd_signals_mapper(0x20004), 0x20004);
}

} // namespace
