// A LEA server session without a connection: the session, connection and
// entity records are made by hand around the server's state in a real
// environment (for the pump's schedule; its library directory is a
// temporary one), so that a test can drive the server's calls directly and
// see what reaches the handlers.
#pragma once

#include <cstdint>

#include "crypto/rand/internal/rand_test_seam.h"
#include "lea/lea_test_support.h"
#include "lea/server/internal/lea_server_state.h"
#include "lea/server/lea_server.h"
#include "runtime/loop/events.h"
#include "session/comm/nexal_comm_record.h"
#include "session/entity/lea_entity_types.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/session/nexal_session_record.h"
#include "support/temp_dir.h"

class ServerHarness {
public:
    ServerHarness()
    {
        setenv("NEXALDIR", dir.path().c_str(), 1);
        hvprng__forget_state_file();
        env = nexal_init(0);
        entity.type = LEA_SERVER;
        comm.entity = &entity;
        session.comm = &comm;
        session.env = env;
        session.id = 9;
        lea_server_session_creator(&session);
    }
    ~ServerHarness()
    {
        lea_server_session_deletor(&session);
        nexal_env_destroy(env);
        unsetenv("NEXALDIR");
        hvprng__forget_state_file();
    }
    ServerHarness(const ServerHarness &) = delete;
    ServerHarness &operator=(const ServerHarness &) = delete;

    template <typename Handler> void set_handler(int32_t tag, Handler handler)
    {
        entity.type_hooks[tag - LEA_SERVER_REQUEST_HANDLER] = reinterpret_cast<NexalTypeHook>(handler);
    }
    lea_server_state *state() { return lea__server_state(&session); }

    // The milliseconds until the pump's scheduled run, or -1 when none is
    // pending.
    double pump_due_in()
    {
        searched_ = &session;
        found_ = -1;
        T_iter_sched_events(env->t_env, [](T_sched_event *e, double due) {
            if (e->opaque == searched_)
                found_ = due;
        });
        return found_ < 0 ? -1 : found_ - now_ms();
    }
    // How many scheduled runs of the pump are pending.
    int pump_runs_pending()
    {
        searched_ = &session;
        pending_ = 0;
        T_iter_sched_events(env->t_env, [](T_sched_event *e, double) { pending_ += e->opaque == searched_; });
        return pending_;
    }

    TempDir dir;
    _NexalEnv *env = nullptr;
    _NexalEntity entity{};
    _NexalComm comm{};
    _NexalSession session{};

private:
    static double now_ms()
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<double>(ts.tv_sec) * 1000 + static_cast<double>(ts.tv_nsec) / 1000000;
    }
    // What the searches look for and find; the loop's iteration takes a
    // plain function.
    static inline const void *searched_ = nullptr;
    static inline double found_ = -1;
    static inline int pending_ = 0;
};
