// Migration of accepted connections from a listening server on one loop to
// a receiving server on another, both loops turned in turn by the test: the
// connection is served there by the receiving server's handler, whatever
// stage it left at, and failures close it where it was.
#include <cstdlib>
#include <functional>

#include "runtime/loop/event_trigger.h"
#include "sic/server/server_test_fixture.h"

namespace {

// The application's choice of target, and what it was shown.
struct Mover {
    SicServer *target = nullptr;
    int result = 1;
    int calls = 0;
    int fd = -1;
    bool with_conn = false;
    std::string client, wanted;
};

int move_to(void *datum, SicConnInfo *info, SicServer **target)
{
    auto *m = static_cast<Mover *>(datum);
    m->calls++;
    FwConn *conn = nullptr;
    char *name = nullptr;
    sic_conn_info_get_fd(info, &m->fd);
    sic_conn_info_get_fwconn(info, &conn);
    m->with_conn = conn != nullptr;
    sic_conn_info_get_client_sic_name(info, &name);
    m->client = name ? name : "";
    sic_conn_info_get_server_sic_name(info, &name);
    m->wanted = name ? name : "";
    *target = m->target;
    return m->result;
}

// A multi-identity server's embedding layer: it knows the context 5 only
// and counts the decisions it was asked for.
int decisions;
SicHandle *context5;

int decide_context1(SicConnInfo *, int *ctx_id)
{
    decisions++;
    *ctx_id = 1;
    return 0;
}

int context5_only(int ctx_id, SicHandle **out, void *)
{
    *out = ctx_id == 5 ? context5 : nullptr;
    return *out ? 0 : 171;
}

class MigrationTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        far = fwd_env_init();
        ASSERT_NE(far, nullptr);
        T_event_register_pre_poll_handler_e(far, pre_poll, this);
        receiver = make_receiver(SIC_SERVER_KIND_RECEIVE, &far_report);
        // A second receiver on the same loop must never see the first one's
        // connections.
        bystander = make_receiver(SIC_SERVER_KIND_RECEIVE, &bystander_report);
        ASSERT_NE(receiver, nullptr);
        ASSERT_NE(bystander, nullptr);
        ASSERT_EQ(sic_server_start(receiver), 0);
        ASSERT_EQ(sic_server_start(bystander), 0);
        mover.target = receiver;
        decisions = 0;
        context5 = handle;
    }
    void TearDown() override
    {
        for (int fd : clients)
            close(fd);
        clients.clear();
        turn_both(5);
        sic_stop_server(receiver);
        sic_stop_server(bystander);
        turn_both(3);
        fwd_env_destroy(far);
        EXPECT_EQ(bystander_report.calls, 0);
        ServerTest::TearDown();
    }

    // A receiving server on the far loop; its connections' context is 9.
    SicServer *make_receiver(int kind, Report *r)
    {
        SicServerAttr *attr = sic_serverattr_init();
        sic_serverattr_set_serveropt(attr, kind, nullptr, 0);
        sic_serverattr_set_env(attr, far);
        sic_serverattr_set_sic_handle(attr, handle);
        sic_serverattr_set_conn_handler(attr, app_handler);
        sic_serverattr_set_opq(attr, r);
        sic_serverattr_set_bind_param(attr, 1, 9, 0);
        SicServer *s = sic_server_init(attr);
        sic_serverattr_destroy(attr);
        return s;
    }

    // The listening server on the test's loop, migration enabled at the
    // stage; its connections' context is 7 (a single identity) or decided.
    void start_source(int stage, SicServerMigrationFunc handler = move_to, int decision_point = 0)
    {
        inx_addr_hvt loopback{};
        xaddr_from_addr(INADDR_LOOPBACK, &loopback);
        SicServerAttr *attr = sic_serverattr_init();
        sic_serverattr_set_serveropt(attr, SIC_SERVER_KIND_LISTEN, &loopback, 0);
        sic_serverattr_set_env(attr, env);
        if (decision_point)
            sic_serverattr_set_multid_cb(attr, decision_point, decide_context1, context5_only);
        else
            sic_serverattr_set_sic_handle(attr, handle);
        sic_serverattr_set_conn_handler(attr, app_handler);
        sic_serverattr_set_opq(attr, &report);
        sic_serverattr_set_bind_param(attr, 1, 7, 0);
        sic_serverattr_set_migration_handler(attr, stage, handler, &mover);
        server = sic_server_init(attr);
        sic_serverattr_destroy(attr);
        ASSERT_NE(server, nullptr);
        ASSERT_EQ(sic_server_start(server), 0);
        ASSERT_EQ(sic_server_set_migration(server, 1), 0);
    }

    // Turns the two loops in turn until done() or a deadline.
    bool run_both(const std::function<bool()> &done)
    {
        T_event_periodic_sched_e(env, kTickMs, tick, this);
        T_event_periodic_sched_e(far, kTickMs, tick, this);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < end) {
            T_event_mainloop_iter(env);
            T_event_mainloop_iter(far);
        }
        T_event_desched_e(env, tick, this);
        T_event_desched_e(far, tick, this);
        return done();
    }

    void turn_both(int n)
    {
        int i = 0;
        run_both([&] { return ++i > n; });
    }

    // Sends the bytes and returns the n bytes the server answers, from
    // whichever loop serves the connection.
    std::string exchange(int fd, const std::string &bytes, size_t n)
    {
        write_all(fd, bytes);
        std::string got;
        run_both([&] {
            got += read_all_nonblock(fd);
            return got.size() >= n;
        });
        return got;
    }

    bool closed_by_server(int fd)
    {
        return run_both([&] {
            char c;
            return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
        });
    }

    // The whole current-protocol handshake with the "none" method.
    void handshake(int fd, const std::string &wanted, const std::string &own_name)
    {
        EXPECT_EQ(hex(exchange(fd, kVersion, 4)), hex(kVersion));
        const std::string answer = wire_text(own_name) + offered_none_deny();
        EXPECT_EQ(hex(exchange(fd, kLea + wire_text("cn=c") + wire_text(wanted), answer.size())),
                  hex(answer));
        EXPECT_EQ(hex(exchange(fd, wire_text("none"), 4)), hex(be32(1)));
    }

    fwd_env *far = nullptr;
    SicServer *receiver = nullptr;
    SicServer *bystander = nullptr;
    Report far_report, bystander_report;
    Mover mover;
};

// Right after accept the bare socket moves and the receiving server runs
// the whole handshake; after the server name the connection moves with its
// handshake half done and keeps the context it was answered for. Either
// way the receiving server's handler is told, on its own loop.
TEST_F(MigrationTest, ConnectionIsServedOnTheReceivingLoop)
{
    struct Row {
        int stage;
        bool with_conn;
        const char *client;
        const char *wanted;
        int ctx_id;
    } rows[] = {
        {SIC_MIGR_TRANSPORT_ESTABLISHED, false, "", "", 9},
        {SIC_MIGR_SERVER_SIC_NAME, true, "cn=c", "cn=server,o=x", 7},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.stage);
        start_source(row.stage);
        Report far_seen;
        receiver->opaque = &far_seen;
        mover.calls = 0;
        int fd = connect_client();
        handshake(fd, kServerName, kServerName);
        ASSERT_TRUE(run_both([&] { return far_seen.calls > 0; }));
        EXPECT_EQ(far_seen.calls, 1);
        EXPECT_EQ(far_seen.error, 0);
        EXPECT_EQ(far_seen.env, far);
        EXPECT_EQ(far_seen.service, "lea");
        EXPECT_EQ(far_seen.ctx_id, row.ctx_id);
        EXPECT_EQ(report.calls, 0);
        EXPECT_EQ(mover.calls, 1);
        EXPECT_GE(mover.fd, 0);
        EXPECT_EQ(mover.with_conn, row.with_conn);
        EXPECT_EQ(mover.client, row.client);
        EXPECT_EQ(mover.wanted, row.wanted);

        // The giving server goes on serving its own connections with its
        // own handler on its own loop.
        ASSERT_EQ(sic_server_set_migration(server, 0), 0);
        int stays = connect_client();
        handshake(stays, kServerName, kServerName);
        ASSERT_TRUE(run_both([&] { return report.calls > 0; }));
        EXPECT_EQ(report.env, env);
        EXPECT_EQ(far_seen.calls, 1);
        receiver->opaque = &far_report;
        sic_stop_server(server);
        server = nullptr;
        report = Report{};
    }
}

// A multi-identity server deciding on the server name takes the context a
// local name carries instead of asking its decision callback, answers with
// the local name, and the connection keeps that context on the other loop.
TEST_F(MigrationTest, LocalNameCarriesTheContextAcrossLoops)
{
    start_source(SIC_MIGR_SERVER_SIC_NAME, move_to, SIC_CTX_SERVER_SIC_NAME);
    int fd = connect_client();
    EXPECT_EQ(hex(exchange(fd, kVersion, 4)), hex(kVersion));
    const std::string answer = wire_text("local_sic_name") + offered_none_deny();
    EXPECT_EQ(hex(exchange(fd, kLea + wire_text("cn=c") + wire_text("local_sic_name5"), answer.size())),
              hex(answer));
    EXPECT_EQ(hex(exchange(fd, wire_text("none"), 4)), hex(be32(1)));
    ASSERT_TRUE(run_both([&] { return far_report.calls > 0; }));
    EXPECT_EQ(far_report.error, 0);
    EXPECT_EQ(far_report.ctx_id, 5);
    EXPECT_EQ(far_report.env, far);
    EXPECT_EQ(decisions, 0);
    EXPECT_EQ(mover.wanted, "local_sic_name");
}

// With migration enabled, a local name must carry a context number that
// fits; without migration it is a name like any other.
TEST_F(MigrationTest, LocalNameNeedsAReadableContextNumber)
{
    struct Row {
        const char *wanted;
        bool migration;
        int error; // 0: the handshake goes on
        const char *answer_name;
    } rows[] = {
        {"local_sic_name5", true, 0, "local_sic_name"},
        {"local_sic_name", true, 149, nullptr},
        {"local_sic_name2147483648", true, 149, nullptr},
        {"local_sic_name5", false, 0, kServerName},
    };
    // Migration is enabled, but at no stage: connections stay here.
    start_source(0);
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.wanted) + (row.migration ? " with migration" : ""));
        ASSERT_EQ(sic_server_set_migration(server, row.migration), 0);
        Report r;
        server->opaque = &r;
        int fd = connect_client();
        EXPECT_EQ(hex(exchange(fd, kVersion, 4)), hex(kVersion));
        const std::string sent = kLea + wire_text("cn=c") + wire_text(row.wanted);
        if (row.error) {
            Lines lines;
            write_all(fd, sent);
            ASSERT_TRUE(run_both([&] { return r.calls > 0; }));
            EXPECT_EQ(r.error, row.error);
            EXPECT_TRUE(closed_by_server(fd));
            EXPECT_TRUE(lines.has("sic_server_set_destination_sic_name: wrong format of local sic name"));
            continue;
        }
        const std::string answer = wire_text(row.answer_name) + offered_none_deny();
        EXPECT_EQ(hex(exchange(fd, sent, answer.size())), hex(answer));
        EXPECT_EQ(hex(exchange(fd, wire_text("none"), 4)), hex(be32(1)));
        ASSERT_TRUE(run_both([&] { return r.calls > 0; }));
        EXPECT_EQ(r.ctx_id, row.migration ? 5 : 7);
    }
    EXPECT_EQ(mover.calls, 0);
}

// When the connection cannot be handed over it ends where it was: a bare
// socket is closed without reaching any handler; a connection past the
// server name is ended and its own server's handler told. A target that
// does not receive fails only when the trigger is raised.
TEST_F(MigrationTest, FailedHandOverClosesTheConnection)
{
    struct Row {
        const char *what;
        int stage;
        bool handler;
        int result;
        bool receiving_target;
        const char *line;
    } rows[] = {
        {"no handler", SIC_MIGR_TRANSPORT_ESTABLISHED, false, 1, true,
         "sic_server_do_migration_phase1: migration handler is NULL"},
        {"handler fails", SIC_MIGR_TRANSPORT_ESTABLISHED, true, 0, true,
         "sic_server_do_migration_phase1: migration handler failed"},
        {"target does not receive", SIC_MIGR_TRANSPORT_ESTABLISHED, true, 1, false,
         "sic_server_do_migration_phase2: failed to raise trigger socket"},
        {"handler fails after the name", SIC_MIGR_SERVER_SIC_NAME, true, 0, true,
         "sic_server_handler: migration failed - aborting connection"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        start_source(row.stage, row.handler ? move_to : nullptr);
        mover.result = row.result;
        // A server that listens has no trigger to raise.
        SicServer *listener =
            row.receiving_target ? nullptr : sic_server_e(handle, env, 0, app_handler, &far_report);
        mover.target = row.receiving_target ? receiver : listener;
        Lines lines;
        int fd = connect_client();
        if (row.stage == SIC_MIGR_SERVER_SIC_NAME)
            write_all(fd, hello("cn=c", kServerName));
        EXPECT_TRUE(closed_by_server(fd));
        EXPECT_TRUE(lines.has(row.line));
        EXPECT_EQ(far_report.calls, 0);
        EXPECT_EQ(report.calls, row.stage == SIC_MIGR_SERVER_SIC_NAME ? 1 : 0);
        if (listener)
            sic_stop_server(listener);
        sic_stop_server(server);
        server = nullptr;
        report = Report{};
    }
}

// A stage the receiving server does not know is written down and the
// socket closed.
TEST_F(MigrationTest, ReceiverRefusesAnUnknownStage)
{
    int sv[2];
    ASSERT_TRUE(tcp_pair(sv));
    clients.push_back(sv[1]);
    auto *migration = static_cast<SicMigration *>(malloc(sizeof(SicMigration)));
    ASSERT_EQ(sic_conn_info_create(&migration->info), 0);
    sic_conn_info_set_fd(migration->info, sv[0]);
    sic_conn_info_set_opaque(migration->info, receiver);
    migration->stage = 2;
    Lines lines;
    ASSERT_EQ(T_event_raise_trigger_e(far, receiver->migration_trigger, migration), 0);
    EXPECT_TRUE(closed_by_server(sv[1]));
    EXPECT_TRUE(lines.has("migration_event_handler: unknown migration stage(2)  for socket " +
                          std::to_string(sv[0])));
    EXPECT_EQ(far_report.calls, 0);
}

// A receiving server has no socket; starting it registers its trigger once,
// stopping it removes the trigger and succeeds.
TEST_F(MigrationTest, ReceivingServerStartsAndStopsWithItsTrigger)
{
    auto handlers = [&](SicServer *s) { return trigger_handlers(far, s->migration_trigger); };
    for (int kind : {SIC_SERVER_KIND_RECEIVE, SIC_SERVER_KIND_RECEIVE_LOG}) {
        SCOPED_TRACE(kind);
        SicServer *s = make_receiver(kind, &far_report);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(sic_server_get_socket(s), -1);
        EXPECT_EQ(s->log_server, kind == SIC_SERVER_KIND_RECEIVE_LOG ? 1 : 0);
        EXPECT_EQ(s->migration_trigger_state, SIC_MIGR_TRIGGER_NONE);
        {
            Lines lines;
            ASSERT_EQ(sic_server_start(s), 0);
            EXPECT_TRUE(lines.has("sic_server_start: setup migration for server"));
        }
        ASSERT_EQ(sic_server_start(s), 0);
        EXPECT_EQ(s->migration_trigger_state, SIC_MIGR_TRIGGER_SET);
        EXPECT_NE(s->migration_trigger, receiver->migration_trigger);
        EXPECT_EQ(handlers(s), 1);
        EXPECT_EQ(sic_server_stop(s), 0);
        EXPECT_EQ(s->migration_trigger_state, SIC_MIGR_TRIGGER_NONE);
        EXPECT_EQ(handlers(s), 0);
        EXPECT_EQ(sic_server_stop(s), 0);
        sic_server_destroy(s);
    }
}

} // namespace
