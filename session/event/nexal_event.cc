// Registering, removing, suspending and raising application events over the
// event loop's triggers.
#include "session/event/nexal_event.h"

#include <cstdlib>
#include <cstring>

#include "base/container/hash.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "runtime/loop/event_trigger.h"
#include "runtime/thread/mt_mutex.h"
#include "session/env/nexal_env_record.h"
#include "session/event/internal/nexal_event_ctx.h"

// True, after a debug line naming the caller, when there is no environment.
static bool null_env(const _NexalEnv *env, const char *who)
{
    if (env)
        return false;
    TD_DEBUG_LINE(0, "%s: env is NULL", who);
    return true;
}

// The context when it serves registrations; else the line naming the caller.
static NexalEventsCtx *active_ctx(_NexalEnv *env, const char *who)
{
    // A context that exists but was deactivated by removing its last registration is treated like
    // a missing one.
    NexalEventsCtx *ctx = env->events_ctx;
    if (ctx && ctx->activated)
        return ctx;
    TD_DEBUG_LINE(0, "%s : event ctx is not activated \n", who);
    return nullptr;
}

// The record is the opaque value given when the trigger was set, and it carries everything the
// handler receives.
int nexal__event_dispatch(fwd_env *, int, void *data, void *opaque)
{
    NexalEventRecord *record = static_cast<NexalEventRecord *>(opaque);
    return record->handler(record->env, record->event_id, data, record->arg);
}

int nexal_new_event_id()
{
    return T_event_new_trigger_id();
}

static NexalEventRecord *find_record(NexalEventsCtx *ctx, int event_id, NexalEventHandler handler, void *arg)
{
    unsigned char key[NEXAL_EVENT_KEY_LEN];
    // The key is built exactly as in `new_record`, so the byte-wise table comparison finds the
    // same registration.
    nexal__event_key(key, event_id, handler, arg);
    return static_cast<NexalEventRecord *>(hash_lookup(ctx->handlers, key));
}

static NexalEventRecord *new_record(_NexalEnv *env, int event_id, NexalEventHandler handler, void *arg)
{
    NexalEventRecord *record = static_cast<NexalEventRecord *>(calloc(1, sizeof(NexalEventRecord)));
    if (!record)
        return nullptr;
    nexal__event_key(record->key, event_id, handler, arg);
    record->event_id = event_id;
    record->arg = arg;
    record->handler = handler;
    record->env = env;
    // The table key points into the record itself, so the key lives exactly as long as the record.
    if (hash_insert(env->events_ctx->handlers, record->key, record) == 0) {
        free(record);
        return nullptr;
    }
    return record;
}

int nexal_set_event_handler(_NexalEnv *env, int event_id, NexalEventHandler handler, void *arg)
{
    // This creates the context if needed and reactivates it, so registering after the last removal
    // works again.
    if (null_env(env, "nexal_set_event_handler") || !nexal__events_ready(env))
        return -1;
    NexalEventsCtx *ctx = env->events_ctx;
    // `reg_lock` is taken before `table_lock` and held across the trigger call, so a set and a del
    // of the same registration cannot interleave.
    MtMutexLock(ctx->reg_lock);
    MtMutexLock(ctx->table_lock);
    NexalEventRecord *record = find_record(ctx, event_id, handler, arg);
    // A duplicate registration reuses its record, and the trigger is set again with that same
    // record.
    if (!record)
        record = new_record(env, event_id, handler, arg);
    MtMutexUnLock(ctx->table_lock);
    int rc = record ? T_event_set_trigger_e(env->t_env, event_id, nexal__event_dispatch, record) : -1;
    MtMutexUnLock(ctx->reg_lock);
    return rc;
}

int nexal_del_event_handler(_NexalEnv *env, int event_id, NexalEventHandler handler, void *arg)
{
    if (null_env(env, "nexal_del_event_handler"))
        return -1;
    NexalEventsCtx *ctx = active_ctx(env, "nexal_del_event");
    if (!ctx)
        return -1;
    MtMutexLock(ctx->reg_lock);
    MtMutexLock(ctx->table_lock);
    NexalEventRecord *record = find_record(ctx, event_id, handler, arg);
    if (!record) {
        MtMutexUnLock(ctx->table_lock);
        MtMutexUnLock(ctx->reg_lock);
        return -1;
    }
    // The record leaves the table before it is retired, so later lookups miss it. The deleter
    // frees it on the loop afterwards, not here.
    hash_delete(ctx->handlers, record->key);
    int remaining = hash_nelements(ctx->handlers);
    MtMutexUnLock(ctx->table_lock);
    int rc = T_event_del_trigger_e(env->t_env, event_id, nexal__event_dispatch, record);
    nexal__event_retire(env, record);
    // The last registration is gone, so the deleter is told to leave.
    if (remaining == 0)
        nexal__events_deactivate(env);
    MtMutexUnLock(ctx->reg_lock);
    return rc;
}

// Suspends or resumes one registration.
static int set_suspended(_NexalEnv *env, int event_id, NexalEventHandler handler, void *arg, bool suspend,
                         const char *who)
{
    NexalEventsCtx *ctx = active_ctx(env, who);
    if (!ctx)
        return -1;
    MtMutexLock(ctx->table_lock);
    // The lookup alone runs under `table_lock`; the trigger call is made after it is released.
    NexalEventRecord *record = find_record(ctx, event_id, handler, arg);
    MtMutexUnLock(ctx->table_lock);
    if (!record)
        return -1;
    return suspend ? T_event_suspend_trigger_e(env->t_env, event_id, nexal__event_dispatch, record)
                   : T_event_resume_trigger_e(env->t_env, event_id, nexal__event_dispatch, record);
}

int nexal_suspend_event_handler(_NexalEnv *env, int event_id, NexalEventHandler handler, void *arg)
{
    if (null_env(env, "nexal_suspend_event_handler"))
        return -1;
    return set_suspended(env, event_id, handler, arg, true, "nexal_set_event");
}

int nexal_resume_event_handler(_NexalEnv *env, int event_id, NexalEventHandler handler, void *arg)
{
    if (null_env(env, "nexal_resume_event_handler"))
        return -1;
    return set_suspended(env, event_id, handler, arg, false, "nexal_resume_event");
}

int nexal_raise_event(_NexalEnv *env, int event_id, void *data)
{
    if (null_env(env, "nexal_raise_event"))
        return -1;
    // The raise goes straight to the loop's trigger; the table is not consulted.
    return T_event_raise_trigger_e(env->t_env, event_id, data);
}

int nexal_raise_persistent_event(_NexalEnv *env, int event_id, void *data)
{
    if (null_env(env, "nexal_raise_persistent_event"))
        return -1;
    return T_event_raise_stay_trigger_e(env->t_env, event_id, data);
}

int nexal_unraise_event(_NexalEnv *env, int event_id, void *data)
{
    if (null_env(env, "nexal_unraise_event"))
        return -1;
    return T_event_unraise_trigger_e(env->t_env, event_id, data);
}

int nexal_israised_event(_NexalEnv *env, int event_id, void *data)
{
    if (null_env(env, "nexal_israised_event"))
        return -1;
    return T_event_israised_trigger_e(env->t_env, event_id, data);
}
