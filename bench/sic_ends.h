// What the connect benchmarks share around a secure-channel connection on
// loopback: the record of both ends' outcome, the application handlers
// that fill it, a policy rule for the method and the loop that waits for
// both ends.
#pragma once

#include "runtime/conn/fwasync.h"
#include "runtime/loop/events.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/policy/pm_rules.h"
#include "sic/query/sic_policy_query.h"

struct Ends {
    int client = 0;
    int server = 0;
    bool failed = false;
};

inline int client_done(FwConn *conn, void *opaque, int)
{
    auto *ends = static_cast<Ends *>(opaque);
    ends->client++;
    ends->failed |= conn == nullptr || sic_errno(conn) != 0;
    return 0;
}

inline int server_done(FwConn *conn, void *opaque, int)
{
    auto *ends = static_cast<Ends *>(opaque);
    ends->server++;
    ends->failed |= sic_errno(conn) != 0;
    return 0;
}

// Any connection in the direction runs the method.
inline void add_rule(SicHandle *handle, int direction, const char *method)
{
    PMmatch_pattern_t *pattern = PM_match_pattern_init("ANY", "ANY", direction, "ANY", "ANY");
    const char *methods[] = {method};
    PM_policy_add_rule(sic_get_policy(handle), pattern, 1, methods, PM_RULE_LAST, nullptr);
    PM_match_pattern_free(pattern);
}

// Runs the loop until both ends are done; false after 5000 turns.
inline bool run(fwd_env *env, const Ends &ends)
{
    for (int turn = 0; turn < 5000 && (ends.client == 0 || ends.server == 0) && !ends.failed; turn++)
        T_event_mainloop_iter(env);
    return ends.client > 0 && ends.server > 0 && !ends.failed;
}
