// The state of a server session: made and released with the session, and
// the settings an application may change.
#include <cstdlib>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/internal/lea_report.h"
#include "lea/server/internal/lea_server_state.h"
#include "session/comm/nexal_comm_record.h"
#include "session/entity/lea_entity_types.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env.h"
#include "session/session/nexal_session_record.h"

// The session's own entity, also while the session is closing: its state
// and handlers serve it until the deletor has run.
static _NexalEntity *own_entity(const _NexalSession *session)
{
    return session && session->comm ? session->comm->entity : nullptr;
}

// Returns state only when the session's own entity has the LEA_SERVER type, so a session of
// another type never has its state read as server state; callers take null to mean "no server
// session" and return early.
lea_server_state *lea__server_state(_NexalSession *session)
{
    _NexalEntity *own = own_entity(session);
    if (!own || own->type != LEA_SERVER)
        return nullptr;
    return static_cast<lea_server_state *>(session->state);
}

NexalTypeHook lea__server_handler(_NexalSession *session, int32_t tag)
{
    // lea_server_tags ends at its first negative entry, and a tag's position in it is the index of
    // the matching hook on the entity. An unknown tag or an empty slot gives null, which callers
    // treat as "no handler installed".
    for (int i = 0; lea_server_tags[i] >= 0; ++i) {
        if (lea_server_tags[i] != tag)
            continue;
        NexalTypeHook *slot = nexal_get_entity_hook_by_idx(own_entity(session), i);
        return slot ? *slot : nullptr;
    }
    return nullptr;
}

// The filter time-out of the library configuration ("timeout" in the
// section "lea_server"); 0 when it is missing or not above 0.
static int32_t configured_timeout(_NexalEnv *env)
{
    const char *text = nexal_get_conf(env, "lea_server", "timeout", nullptr);
    if (!text)
        return 0;
    // strtol takes leading digits with no check of what follows: "250" gives 250 ms, while "-5" or
    // "abc" give 0 or less and so return 0 with a report. Values above INT32_MAX are clamped
    // rather than wrapped.
    long ms = strtol(text, nullptr, 10);
    if (ms <= 0) {
        lea__report("lea_server_session_creator: filter timeout <0 ms, setting to 0 ms");
        return 0;
    }
    return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

int lea_server_session_creator(_NexalSession *session)
{
    void **slot = _nexal_get_session_state_ptr(session);
    _NexalEnv *env = nexal_get_session_env(session);
    if (!slot || !env) {
        lea__report("lea_server_session_creator: failed to get session's env");
        return -1;
    }
    // calloc zeroes every field, so suspended, ending, old_client and no_logtrack all start at 0;
    // only filter_timeout is set here.
    auto *state = static_cast<lea_server_state *>(calloc(1, sizeof(lea_server_state)));
    if (!state) {
        lea__fail(NEXAL_ERR_MALLOC, "lea_server_session_creator: out of memory");
        return -1;
    }
    state->filter_timeout = configured_timeout(env);
    *slot = state;
    return 0;
}

int lea_server_session_deletor(_NexalSession *session)
{
    lea_server_state *state = lea__server_state(session);
    if (!state)
        return 0;
    // The application's end handler runs while the state still exists. The pending pump is then
    // descheduled, so no scheduled burst runs after the state is freed.
    auto handler =
        reinterpret_cast<lea_server_session_handler>(lea__server_handler(session, LEA_SERVER_END_HANDLER));
    if (handler)
        handler(session);
    lea__server_cancel_pump(session);
    free(state);
    // Clearing the pointer makes later lookups return null, and a second deletor call returns 0
    // instead of freeing twice.
    session->state = nullptr;
    return 0;
}

int lea_server_set_filter_timeout(_NexalSession *session, int timeout_ms)
{
    lea_server_state *state = lea__server_state(session);
    if (!state) {
        lea__fail(NEXAL_ERR_NULL_ARG, "lea_server_set_filter_timeout: invalid session specified");
        return -1;
    }
    // Any value below 1 is stored as 0, and the pump then waits IDLE_WAIT_MS (100 ms) between idle
    // bursts.
    if (timeout_ms < 1) {
        lea__report(
            "lea_server_set_filter_timeout: timeout specified cannot be <=0 ms; using 0 ms timeout instead");
        timeout_ms = 0;
    }
    state->filter_timeout = timeout_ms;
    return 0;
}
