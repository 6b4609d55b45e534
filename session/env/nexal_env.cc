// The environment's life after nexal_init: its configuration look-ups, the
// shared multithread set-up, the id counter and its destruction.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/container/hash.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "crypto/util/hvcrypto_mt.h"
#include "runtime/loop/events.h"
#include "runtime/thread/mt_mutex.h"
#include "session/env/internal/nexal_info_path.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "session/env/nexal_info.h"
#include "session/event/nexal_event.h"
#include "session/seam/sic_seam.h"

// Environments holding the multithread set-up; the last one releases it.
static int mt_holders;

// Gathers the null-ended keys into an array for the path look-up; more than NEXAL_INFO_MAX_STRINGS
// keys makes the count -1, which the look-up rejects with null.
const char *nexal_get_conf(_NexalEnv *env, ...)
{
    if (!env) {
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return nullptr;
    }
    const char *keys[NEXAL_INFO_MAX_STRINGS];
    va_list ap;
    va_start(ap, env);
    int n = nexal__collect_strings(ap, keys, NEXAL_INFO_MAX_STRINGS);
    va_end(ap);
    return nexal__info_get_path(env->info, keys, n, "nexal_get_conf");
}

// A zero flag does nothing and succeeds even for a null env. Only the first holder initialises the
// multithread cryptography; the critical section keeps the holder count and that initialisation
// together across threads, and env->mt stops one environment from counting twice.
int nexal_mt_conf(_NexalEnv *env, int flag)
{
    if (!flag)
        return 0;
    if (!env) {
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    if (env->mt)
        return 0;
    MtBeginCS();
    // On failure the count stays 0 and env->mt stays unset, so a later call tries again.
    if (mt_holders == 0 && hvcrypto_init_mt() != 0) {
        MtEndCS();
        TD_DEBUG_LINE(0, "nexal_conf_mt: failed to initialize multithread encryption");
        return -1;
    }
    mt_holders++;
    env->mt = 1;
    MtEndCS();
    return 0;
}

// Undoes nexal_mt_conf for one environment; the last holder to release closes the multithread
// cryptography.
static void release_mt(_NexalEnv *env)
{
    if (!env->mt)
        return;
    MtBeginCS();
    if (--mt_holders == 0)
        hvcrypto_close_mt();
    env->mt = 0;
    MtEndCS();
}

fwd_env *nexal_env_get_t_env(_NexalEnv *env)
{
    if (!env) {
        TD_DEBUG_LINE(0, "nexal_env_get_t_env: NEXAL env is NULL");
        return nullptr;
    }
    return env->t_env;
}

void nexal_free(void *block)
{
    free(block);
}

uint32_t nexal_get_new_id(_NexalEnv *env)
{
    // 0 is never handed out: the counter goes from 0xFFFFFFFF to 1.
    if (++env->id_counter == 0)
        env->id_counter = 1;
    return env->id_counter;
}

// Destroys every identity of the table and the table; a table that cannot
// be walked is left as it is.
static void destroy_sic_id_hash(_NexalEnv *env)
{
    static const char who[] = "nexal_env_destroy_sic_id_hash";
    hash_iterator *it = hash_iterator_create(env->sic_ids);
    if (!it) {
        TD_DEBUG_LINE(0, "%s: Failed to create hash iterator", who);
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return;
    }
    // Each identity is destroyed while the iterator is still open; the table itself goes only
    // after the iterator is destroyed.
    while (void *id = hash_iterator_next(it))
        nexal_destroy_sic_id_internal(env, static_cast<NexalSicId *>(id));
    hash_iterator_destroy(it);
    hash_destroy(env->sic_ids);
    env->sic_ids = nullptr;
    TD_DEBUG_LINE(0, "%s: Destroyed sic id hash", who);
}

// Releases the policy file name, the identities, the information store, the events, the event
// environment unless NEXAL_EVENT_ENV supplied it, the directory, the shared path, the seed and the
// multithread hold, and frees the record last.
void nexal_env_destroy(_NexalEnv *env)
{
    if (!env)
        return;
    free(env->sic_policy_file);
    if (env->sic_ids)
        destroy_sic_id_hash(env);
    nexal_info_destroy(env->info);
    if (env->events_ctx)
        destroy_events_ctx(env);
    if (env->t_env && !env->external_t_env)
        fwd_env_destroy(env->t_env);
    free(env->dir);
    free(env->shared_local_path);
    // The seed bytes are wiped with explicit_bzero before being freed, so the memory handed back
    // keeps no copy of the seed.
    if (env->prng_seed)
        explicit_bzero(env->prng_seed, static_cast<size_t>(env->prng_seed_len));
    free(env->prng_seed);
    release_mt(env);
    free(env);
}
