// The events context of an environment. A registration taken out of the
// table is not freed at once: a handler call of it may be running, so it is
// raised as data of the process-wide delete-handler event, whose handler
// (the deleter) frees it on the event loop after that call returned.
#include <cstdlib>
#include <cstring>

#include "base/container/hash.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "runtime/loop/event_trigger.h"
#include "runtime/thread/mt_mutex.h"
#include "session/env/nexal_env_record.h"
#include "session/event/internal/nexal_event_ctx.h"

// The delete-handler event, taken from the trigger ids on first activation.
static int delete_event_id;

// The data of the raise that tells the deleter to leave.
static void *const unraise_deleter = reinterpret_cast<void *>(-1);

void nexal__event_key(unsigned char *key, int event_id, NexalEventHandler handler, void *arg)
{
    int32_t id = event_id;
    memcpy(key, &id, sizeof id);
    memcpy(key + sizeof id, &arg, sizeof arg);
    memcpy(key + sizeof id + sizeof arg, &handler, sizeof handler);
}

// Takes a retired record off the list; false when it is not there.
static bool unlink_retired(NexalEventsCtx *ctx, NexalEventRecord *record)
{
    for (NexalEventRecord **link = &ctx->retired; *link; link = &(*link)->next_retired) {
        if (*link == record) {
            *link = record->next_retired;
            return true;
        }
    }
    return false;
}

static int trigger_ctx_deletor(fwd_env *t_env, int trigger, void *data, void *opaque)
{
    _NexalEnv *env = static_cast<_NexalEnv *>(opaque);
    NexalEventsCtx *ctx = env->events_ctx;
    if (data == unraise_deleter) {
        TD_DEBUG_LINE(0, "trigger_ctx_deletor: received UNRAISE_DEL_HANDLER handler event (env = 0x%lx)",
                      reinterpret_cast<unsigned long>(env));
        MtBeginCS();
        // A registration made since the context emptied activated it again;
        // the deleter then stays for it.
        if (!ctx->activated) {
            T_event_del_trigger_e(t_env, trigger, trigger_ctx_deletor, env);
            ctx->deleter_registered = 0;
        }
        MtEndCS();
        return 0;
    }
    NexalEventRecord *record = static_cast<NexalEventRecord *>(data);
    MtMutexLock(ctx->table_lock);
    bool retired = unlink_retired(ctx, record);
    MtMutexUnLock(ctx->table_lock);
    if (retired)
        free(record);
    return 0;
}

// Under the global critical section.
static void activate(_NexalEnv *env)
{
    NexalEventsCtx *ctx = env->events_ctx;
    if (delete_event_id == 0)
        delete_event_id = T_event_new_trigger_id();
    if (ctx->activated)
        return;
    ctx->activated = 1;
    if (!ctx->deleter_registered &&
        T_event_set_trigger_e(env->t_env, delete_event_id, trigger_ctx_deletor, env) == 0)
        ctx->deleter_registered = 1;
}

static void free_ctx(NexalEventsCtx *ctx)
{
    if (ctx->handlers)
        hash_destroy(ctx->handlers);
    if (ctx->table_lock)
        MtMutexDestroy(ctx->table_lock);
    if (ctx->reg_lock)
        MtMutexDestroy(ctx->reg_lock);
    free(ctx);
}

static NexalEventsCtx *make_ctx()
{
    NexalEventsCtx *ctx = static_cast<NexalEventsCtx *>(calloc(1, sizeof(NexalEventsCtx)));
    if (!ctx)
        return nullptr;
    ctx->handlers =
        hash_create_with_destr(0, hash_bytevalue, hash_bytecmp, nullptr, nullptr, NEXAL_EVENT_KEY_LEN);
    ctx->table_lock = MtMutexCreate(nullptr);
    ctx->reg_lock = MtMutexCreate(nullptr);
    if (!ctx->handlers || !ctx->table_lock || !ctx->reg_lock) {
        free_ctx(ctx);
        return nullptr;
    }
    return ctx;
}

bool nexal__events_ready(_NexalEnv *env)
{
    MtBeginCS();
    if (!env->events_ctx) {
        env->events_ctx = make_ctx();
        if (!env->events_ctx) {
            MtEndCS();
            TD_DEBUG_LINE(0, "%s: failed to initialize events hash", "nexal_set_event");
            return false;
        }
    }
    activate(env);
    MtEndCS();
    return true;
}

void nexal__event_retire(_NexalEnv *env, NexalEventRecord *record)
{
    NexalEventsCtx *ctx = env->events_ctx;
    MtMutexLock(ctx->table_lock);
    record->next_retired = ctx->retired;
    ctx->retired = record;
    MtMutexUnLock(ctx->table_lock);
    T_event_raise_trigger_e(env->t_env, delete_event_id, record);
}

void nexal__events_deactivate(_NexalEnv *env)
{
    MtBeginCS();
    T_event_raise_trigger_e(env->t_env, delete_event_id, unraise_deleter);
    env->events_ctx->activated = 0;
    MtEndCS();
}

// Withdraws a record's trigger registration and any raise of it pending for
// the deleter, then frees it.
static void release_record(_NexalEnv *env, NexalEventRecord *record, T_trigger_func dispatch)
{
    if (dispatch)
        T_event_del_trigger_e(env->t_env, record->event_id, dispatch, record);
    T_event_unraise_trigger_e(env->t_env, delete_event_id, record);
    free(record);
}

void destroy_events_ctx(_NexalEnv *env)
{
    if (!env) {
        TD_DEBUG_LINE(0, "destroy_events_ctx: env is NULL");
        return;
    }
    NexalEventsCtx *ctx = env->events_ctx;
    if (!ctx)
        return;
    // Nothing of this context may reach the loop after it is gone, which
    // matters when the loop belongs to the caller and outlives it.
    if (hash_iterator *it = hash_iterator_create(ctx->handlers)) {
        while (void *record = hash_iterator_next(it))
            release_record(env, static_cast<NexalEventRecord *>(record), nexal__event_dispatch);
        hash_iterator_destroy(it);
    }
    while (NexalEventRecord *record = ctx->retired) {
        ctx->retired = record->next_retired;
        release_record(env, record, nullptr);
    }
    if (ctx->deleter_registered)
        T_event_del_trigger_e(env->t_env, delete_event_id, trigger_ctx_deletor, env);
    T_event_unraise_trigger_e(env->t_env, delete_event_id, unraise_deleter);
    free_ctx(ctx);
    env->events_ctx = nullptr;
}
