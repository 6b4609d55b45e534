// A library environment with entities of a test entity type (type id 4, so
// that it takes the datagram types 0x400 to 0x5FF), whose handlers record
// what the sessions see, for the tests that drive the session layer against
// the raw peer.
#pragma once

#include <arpa/inet.h>
#include <signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/codec/dg.h"
#include "session/comm/nexal_comm_record.h"
#include "session/entity/nexal_entity.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/raw_peer.h"
#include "session/session/nexal_session_record.h"
#include "session/session_test_support.h"

class WireTest : public SessionTest {
protected:
    struct Received {
        uint32_t session_id;
        int type;
        std::string body;
    };
    struct Ended {
        uint32_t session_id;
        int reason;
        int demux_failure;
    };

    void SetUp() override
    {
        SessionTest::SetUp();
        // Debug lines are built only when a test looks for one.
        dodebugprt = 0;
        current_ = this;
        env = nexal_init(0);
        ASSERT_NE(env, nullptr);
        loop = env->t_env;
        static const int32_t no_tags[] = {-1};
        nexal_init_entity_type(&type, 4, "wiretest", demux, creator, deletor, nullptr, nullptr, nullptr,
                               nullptr, no_tags);
    }
    void TearDown() override
    {
        for (_NexalEntity *entity : entities_)
            nexal_destroy_entity(entity);
        // The ended FwConns are torn down on the next turns.
        turns(3);
        nexal_env_destroy(env);
        signal(SIGPIPE, SIG_DFL);
        current_ = nullptr;
        SessionTest::TearDown();
    }

    // The local client entity, with the recording handlers and extra tags.
    template <typename... Tags> _NexalEntity *client(Tags... tags)
    {
        return keep(nexal_init_entity(env, &type, NEXAL_SESSION_START_HANDLER, start_handler,
                                      NEXAL_SESSION_END_HANDLER, end_handler,
                                      NEXAL_SESSION_ESTABLISHED_HANDLER, established_handler, tags..., 0));
    }
    // The description of a server at 127.0.0.1:port.
    template <typename... Tags> _NexalEntity *server(uint16_t port, Tags... tags)
    {
        return keep(nexal_init_entity(env, &type, NEXAL_SERVER_IP, htonl(INADDR_LOOPBACK), NEXAL_SERVER_PORT,
                                      static_cast<int>(htons(port)), NEXAL_SESSION_START_HANDLER,
                                      start_handler, NEXAL_SESSION_END_HANDLER, end_handler, tags..., 0));
    }
    _NexalEntity *keep(_NexalEntity *entity)
    {
        if (entity)
            entities_.push_back(entity);
        return entity;
    }
    // Destroys an entity the fixture made, before the end of the test.
    void destroy(_NexalEntity *entity)
    {
        std::erase(entities_, entity);
        nexal_destroy_entity(entity);
    }

    // Turns the loop until cond holds; false when it does not within ms.
    bool run_until(const std::function<bool()> &cond, int ms = 30000)
    {
        auto deadline = rawpeer::Clock::now() + std::chrono::milliseconds(ms);
        while (!cond()) {
            if (rawpeer::Clock::now() > deadline)
                return false;
            rawpeer::turn(loop);
        }
        return true;
    }
    void turns(int n)
    {
        for (int i = 0; i < n; i++)
            rawpeer::turn(loop);
    }

    bool has_ended(uint32_t session_id, int reason) const
    {
        for (const Ended &e : ended)
            if (e.session_id == session_id && e.reason == reason)
                return true;
        return false;
    }

    // A scheduled call of the loop found by its argument; the due time in
    // ms from now, or -1 when none is pending.
    double due_in(void *arg) const
    {
        search_arg_ = arg;
        found_due_ = -1;
        T_iter_sched_events(loop, [](T_sched_event *e, double due) {
            if (e->opaque == search_arg_)
                found_due_ = due;
        });
        return found_due_ < 0 ? -1 : found_due_ - now_ms();
    }
    // Runs the pending scheduled call with that argument now.
    bool fire(void *arg)
    {
        search_arg_ = arg;
        found_fn_ = nullptr;
        T_iter_sched_events(loop, [](T_sched_event *e, double) {
            if (e->opaque == search_arg_)
                found_fn_ = reinterpret_cast<T_sched_func>(e->function);
        });
        if (!found_fn_)
            return false;
        T_sched_func fn = found_fn_;
        T_event_desched_e(loop, fn, arg);
        fn(arg);
        return true;
    }

    _NexalEnv *env = nullptr;
    fwd_env *loop = nullptr;
    _NexalEntityType type;
    std::vector<Received> received;
    std::vector<Ended> ended;
    std::vector<uint32_t> established;
    int demux_result = 0;
    int start_result = 0;
    // Runs inside the demultiplexer after the datagram was recorded.
    std::function<void(_NexalSession *, _NexalDatagram *)> on_demux;

private:
    static double now_ms()
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<double>(ts.tv_sec) * 1000 + static_cast<double>(ts.tv_nsec) / 1000000;
    }
    static int demux(_NexalSession *session, _NexalDatagram *dg)
    {
        char *data = nullptr;
        int length = 0;
        dg_get_data(dg, &data, &length);
        current_->received.push_back(
            {session->id, dg_get_datagram_type(dg), std::string(data, static_cast<size_t>(length))});
        if (current_->on_demux)
            current_->on_demux(session, dg);
        return current_->demux_result;
    }
    static int creator(_NexalSession *) { return 0; }
    static int deletor(_NexalSession *) { return 0; }
    static int start_handler(_NexalSession *) { return current_->start_result; }
    static int end_handler(_NexalSession *session)
    {
        current_->ended.push_back(
            {session->id, nexal_session_end_reason(session), nexal_session_demux_failure(session)});
        return 0;
    }
    static int established_handler(_NexalSession *session)
    {
        current_->established.push_back(session->id);
        return 0;
    }

    static inline WireTest *current_ = nullptr;
    static inline void *search_arg_ = nullptr;
    static inline double found_due_ = -1;
    static inline T_sched_func found_fn_ = nullptr;
    std::vector<_NexalEntity *> entities_;
};

// The raw peer is the server: a client entity of the library opens sessions
// to a server entity that describes the peer's listening socket.
class RawServerTest : public WireTest {
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        listener = std::make_unique<rawpeer::Listener>(loop);
        own = client();
        peer = server(listener->port());
        ASSERT_NE(own, nullptr);
        ASSERT_NE(peer, nullptr);
    }
    // A session whose create datagram the peer has read (after whatever the
    // connection carried before); the peer's end of its connection goes to
    // conn.
    _NexalSession *open(std::unique_ptr<rawpeer::Conn> &conn)
    {
        _NexalSession *session = nexal_new_session(own, peer, NEXAL_COMM_ANY);
        if (!session)
            return nullptr;
        if (!conn) {
            int fd = listener->accept();
            if (fd < 0)
                return nullptr;
            conn = std::make_unique<rawpeer::Conn>(loop, fd);
        }
        rawpeer::Dg dg;
        while (conn->read(&dg)) {
            if (dg.type == DGTYPE_CREATE_SESSION && dg.session_id == session->id)
                return session;
        }
        return nullptr;
    }

    std::unique_ptr<rawpeer::Listener> listener;
    _NexalEntity *own = nullptr;
    _NexalEntity *peer = nullptr;
    std::unique_ptr<rawpeer::Conn> conn;
};
