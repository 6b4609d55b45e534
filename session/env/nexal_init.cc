// nexal_init: the environment from its tag list, the configuration file and
// command line it names, the configuration overrides of the information
// store, then the event environment, the random seed and the process's own
// SIC identity.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/container/hash.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "crypto/rand/fwrand.h"
#include "runtime/loop/events.h"
#include "runtime/os/os_hvdir.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "session/env/nexal_info.h"
#include "session/internal/debug_text.h"
#include "session/seam/sic_seam.h"

namespace {

// What the tag list asked for, beyond what goes straight into the record.
struct InitArgs {
    // These pointers are borrowed from the caller, or from the information store after
    // `apply_overrides`; nothing is copied. Each `*_given` flag makes the first occurrence of its
    // tag win, so a later repeat only logs a debug line.
    const char *sic_name = nullptr;
    bool sic_name_given = false;
    const char *cert_file = nullptr;
    bool cert_file_given = false;
    const char *password = nullptr;
    bool password_given = false;
    fwKeyHolder *key_holder = nullptr;
    bool key_holder_given = false;
    const void *cert_buf = nullptr;
    int cert_len = 0;
    bool cert_buf_given = false;
    const void *seed = nullptr;
    int seed_len = 0;
    bool seed_given = false;
    bool policy_given = false;
    bool shared_path_given = false;
    // There is no repeat flag here, so the last `NEXAL_MULTI_SIC` wins. A nonzero value together
    // with `NEXAL_SIC_ENV` makes `build_env` fail.
    int multi_sic = 0;
    // Turned on by `NEXAL_MT` or by the stored `nexal_mt` = "true"; nothing turns it off again.
    bool mt = false;
    bool sic_env_given = false;
    // When `event_env_given` is set and `event_env` is null, the process-wide `g_env` is used.
    bool event_env_given = false;
    fwd_env *event_env = nullptr;
};

} // namespace

// The information store's text form, for the configuration debug line.
static const char *store_text(_NexalEnv *env)
{
    // With a null buf the text lives in the writer's per-thread buffer, so it holds only until the
    // next such call on this thread. A null result (wrong type, or the text does not fit) is
    // logged as empty.
    const char *text = nexal_info2str(env->info, nullptr, 0);
    return text ? text : "";
}

static const int sic_id_buckets = 253;

// The first occurrence of a tag has already been kept, so a repeat is dropped.
static void ignored_again(const char *tag_name)
{
    TD_DEBUG_LINE(0, "nexal_init: %s appears more than once - ignored", tag_name);
}

// Copies text into *slot; false (errno 12, with the line) when memory runs out.
static bool keep_copy(char **slot, const char *text, const char *failure)
{
    // The copy is made before the old one is freed. On failure the slot keeps its previous value.
    // On success a value set by a tag is replaced and freed when the store overrides it.
    char *copy = strdup(text);
    if (!copy) {
        nexal__debug_line(failure);
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return false;
    }
    free(*slot);
    *slot = copy;
    return true;
}

// Takes one text value that may be given once; null is ignored.
static void take_text(const char *value, const char **slot, bool *given, const char *tag_name)
{
    // A null value does not mark the tag as given, so a later non-null occurrence of the same tag
    // is still taken.
    if (!value)
        return;
    if (*given) {
        ignored_again(tag_name);
        return;
    }
    *slot = value;
    *given = true;
}

// The tag list. False when the call must fail.
static bool walk_tags(_NexalEnv *env, InitArgs *args, int tag, va_list ap)
{
    // Each tag is followed by its own arguments, and the list ends with 0. Every case must read
    // exactly its arguments, in order, or every later tag is misread; for example
    // `NEXAL_SSLCA_BUFFER` reads a pointer and then an int.
    for (; tag != 0; tag = va_arg(ap, int)) {
        switch (tag) {
        case NEXAL_CONF_FILE: {
            const char *file = va_arg(ap, const char *);
            if (nexal_file2info(env, file) != 0) {
                TD_DEBUG_LINE(0, "nexal_init: Failed to convert file %s to info data",
                              file ? file : "(null)");
                return false;
            }
            break;
        }
        case NEXAL_ARGV: {
            int *argc = va_arg(ap, int *);
            char **argv = va_arg(ap, char **);
            // The result is ignored, so a "-v" group that cannot be set does not fail the call.
            // The caller's argc is cut to the arguments before the first "-v".
            nexal_argv2info(env->info, argv, argc);
            break;
        }
        case NEXAL_SIC_POLICY_FILE: {
            const char *file = va_arg(ap, const char *);
            if (!file)
                break;
            if (args->policy_given) {
                ignored_again("NEXAL_SIC_POLICY_FILE");
                break;
            }
            // The environment keeps its own copy rather than the caller's pointer.
            if (!keep_copy(&env->sic_policy_file, file, "nexal_init: could not strdup SIC Policy filename"))
                return false;
            env->sic_policy = 1;
            args->policy_given = true;
            break;
        }
        case NEXAL_SIC_NAME:
            take_text(va_arg(ap, const char *), &args->sic_name, &args->sic_name_given, "NEXAL_SIC_NAME");
            break;
        case NEXAL_SSLCA_FILE:
            take_text(va_arg(ap, const char *), &args->cert_file, &args->cert_file_given, "NEXAL_SSLCA_FILE");
            break;
        case NEXAL_MULTI_SIC:
            args->multi_sic = va_arg(ap, int);
            break;
        case NEXAL_SHARED_LOCAL_PATH: {
            const char *path = va_arg(ap, const char *);
            if (!path)
                break;
            if (args->shared_path_given) {
                ignored_again("NEXAL_SHARED_LOCAL_PATH");
                break;
            }
            if (!keep_copy(&env->shared_local_path, path, "nexal_init: could not strdup shared local path"))
                return false;
            args->shared_path_given = true;
            break;
        }
        case NEXAL_SIC_PWD:
            take_text(va_arg(ap, const char *), &args->password, &args->password_given, "NEXAL_SIC_PWD");
            break;
        case NEXAL_MT:
            args->mt = true;
            break;
        case NEXAL_SIC_KEYHOLDER: {
            fwKeyHolder *key_holder = va_arg(ap, fwKeyHolder *);
            // A null key holder is still taken and marks the tag as given.
            if (args->key_holder_given) {
                ignored_again("NEXAL_SIC_KEYHOLDER");
                break;
            }
            args->key_holder = key_holder;
            args->key_holder_given = true;
            break;
        }
        case NEXAL_SSLCA_BUFFER: {
            const void *buf = va_arg(ap, const void *);
            // Both arguments are read before the repeat check, so an ignored repeat still leaves
            // the list aligned.
            int len = va_arg(ap, int);
            if (args->cert_buf_given) {
                ignored_again("NEXAL_SSLCA_BUFFER");
                break;
            }
            args->cert_buf = buf;
            args->cert_len = len;
            args->cert_buf_given = true;
            break;
        }
        case NEXAL_SIC_ENV:
            // With no repeat check, the last function given is the one kept.
            env->sic_env = va_arg(ap, NexalSicEnvFunc);
            args->sic_env_given = true;
            break;
        case NEXAL_SIC_PRNG_SEED: {
            const void *seed = va_arg(ap, const void *);
            int len = va_arg(ap, int);
            // Unlike the null texts above, a null seed fails the whole call. The length is not
            // checked here; `copy_seed` skips lengths of zero or less.
            if (!seed) {
                nexal__debug_line("nexal_init: NULL prng seed");
                return false;
            }
            if (args->seed_given) {
                ignored_again("NEXAL_SIC_PRNG_SEED");
                break;
            }
            args->seed = seed;
            args->seed_len = len;
            args->seed_given = true;
            break;
        }
        case NEXAL_DEBUG_FILE:
            // This applies at once, so debug lines from the tags that follow already go to this
            // file.
            nexal_set_debug_file(va_arg(ap, FILE *));
            break;
        case NEXAL_EVENT_ENV:
            args->event_env = va_arg(ap, fwd_env *);
            args->event_env_given = true;
            break;
        default:
            // For an unknown tag it is unknown how many arguments follow, so the walk cannot go
            // on.
            TD_DEBUG_LINE(0, "BAD attr (%d) in nexal_init", tag);
            nexal_set_errno(NEXAL_ERR_BAD_ATTR);
            return false;
        }
    }
    return true;
}

// The event environment and, for an own one, the library directory.
static bool set_up_event_env(_NexalEnv *env, const InitArgs &args)
{
    // There are three cases. With no tag, a fresh loop of its own is used. With a non-null tag
    // value, the caller's loop is used. With a null tag value, the shared `g_env` is used, created
    // on first need. The last two count as external.
    if (!args.event_env_given) {
        env->t_env = fwd_env_init();
    } else if (args.event_env) {
        env->t_env = args.event_env;
    } else {
        if (!g_env)
            g_env = fwd_env_init();
        env->t_env = g_env;
    }
    env->external_t_env = args.event_env_given;
    if (!env->t_env)
        return false;
    // An external loop skips the library directory and the temp directory setup.
    if (args.event_env_given)
        return true;
    if (nexal_initdir(env) != 0)
        return false;
    set_hv_temp_dir(env->dir);
    return true;
}

// The environment keeps its own copy of the seed bytes.
static bool copy_seed(_NexalEnv *env, const InitArgs &args)
{
    // With no seed, `prng_seed` stays null from calloc and its length stays 0, which is what the
    // seeding call receives.
    if (!args.seed || args.seed_len <= 0)
        return true;
    env->prng_seed = static_cast<unsigned char *>(malloc(static_cast<size_t>(args.seed_len)));
    if (!env->prng_seed) {
        nexal__debug_line("nexal_init: failed to allocate prng seed");
        return false;
    }
    memcpy(env->prng_seed, args.seed, static_cast<size_t>(args.seed_len));
    env->prng_seed_len = args.seed_len;
    return true;
}

// Values of the information store replace those of the tags.
static bool apply_overrides(_NexalEnv *env, InitArgs *args)
{
    // Running after `walk_tags` lets stored values beat tags. For example, tag `NEXAL_SIC_NAME`
    // "a" with stored `nexal_sic_name` "b" gives "b". These pointers point into the store.
    if (const char *name = nexal_get_conf(env, "nexal_sic_name", nullptr))
        args->sic_name = name;
    if (const char *file = nexal_get_conf(env, "nexal_sslca_file", nullptr))
        args->cert_file = file;
    if (const char *path = nexal_get_conf(env, "nexal_shared_local_path", nullptr)) {
        if (!keep_copy(&env->shared_local_path, path, "nexal_init: could not strdup nexal_shared_local_path"))
            return false;
    }
    if (const char *file = nexal_get_conf(env, "nexal_sic_policy_file", nullptr)) {
        if (!keep_copy(&env->sic_policy_file, file, "nexal_init: could not strdup nexal_sic_policy_file"))
            return false;
        env->sic_policy = 1;
    }
    const char *mt = nexal_get_conf(env, "nexal_mt", nullptr);
    // Only the exact text "true" counts. Any other value leaves a `NEXAL_MT` tag in effect.
    if (mt && strcmp(mt, "true") == 0)
        args->mt = true;
    return true;
}

// Seeding failures are reported and passed over.
static void seed_random_generator(_NexalEnv *env)
{
    int rc = hvprng_nexal_initialize(env->dir, env->prng_seed, env->prng_seed_len);
    // Both failures are only logged; init goes on.
    if (rc == -1)
        nexal__debug_line("nexal_init_sic: failed to initialize seed. Seed will be initialized later.");
    else if (rc != 0)
        nexal__debug_line("nexal_init_sic: failed to create prng seed file. Seed file will not be used.");
}

// The identity table and the process's own SIC identity.
static bool create_own_identity(_NexalEnv *env, const InitArgs &args)
{
    env->sic_ids = hash_create_with_destr(sic_id_buckets, hash_intvalue, hash_intcmp, nullptr, nullptr, 0);
    if (!env->sic_ids) {
        nexal__debug_line("nexal_init: failed to create sic id hash");
        return false;
    }
    NexalSicId *id =
        nexal_init_sic_id_internal(env, args.sic_name, args.password, args.cert_buf, args.cert_len,
                                   args.key_holder, args.cert_file, args.multi_sic, nullptr);
    // The errno comes from the identity constructor.
    if (!id) {
        nexal__debug_line("nexal_init: nexal_init_sic_id_internal failed");
        return false;
    }
    // Insert failure is taken as 0; the identity is then destroyed here, since the table does not
    // hold it.
    if (hash_insert(env->sic_ids, hash_int_key(id->ctx_id), id) == 0) {
        nexal__debug_line("nexal_init: failed to add sic id to hash");
        nexal_destroy_sic_id_internal(env, id);
        return false;
    }
    // This identity becomes the environment's default context.
    env->default_ctx_id = id->ctx_id;
    return true;
}

// Everything after the allocation; false when the call must fail.
static bool build_env(_NexalEnv *env, int tag, va_list ap)
{
    InitArgs args;
    if (!walk_tags(env, &args, tag, ap))
        return false;
    // Debug time and thread-id options are set only when the library owns its loop.
    if (!args.event_env_given)
        TdSetOpt(TD_OPT_TIME | TD_OPT_TID);
    // Logged after all tags, so the values from the configuration file and from argv are included.
    TD_DEBUG_LINE(0, "Env Configuration:\n%s", store_text(env));
    // The order matters. The event setup fills `env->dir`, which seeding uses later. The overrides
    // must follow the tag walk.
    if (!set_up_event_env(env, args) || !copy_seed(env, args) || !apply_overrides(env, &args))
        return false;
    if (nexal_mt_conf(env, args.mt) != 0) {
        nexal__debug_line("nexal_init: failed to configure mt");
        return false;
    }
    TD_DEBUG_LINE(0, "nexal_init: multithread safety is %sinitialized", env->mt ? "" : "not ");
    // With a caller's SIC environment, init ends without seeding or an own identity, so `sic_ids`
    // stays null. This combination is refused for multi-SIC use.
    if (args.sic_env_given) {
        if (args.multi_sic == 0)
            return true;
        nexal__debug_line("nexal_init: a multi-sic application must not supply a sic env.");
        return false;
    }
    seed_random_generator(env);
    return create_own_identity(env, args);
}

// The environment from the tag list, with the caller's checked certificate
// file (or null) at hand while it is built.
static _NexalEnv *start(NexalCheckedCert *checked, int tag, va_list ap)
{
    nexal_set_debug_level(-1);
    // Zeroed memory lets `nexal_env_destroy` run on an environment that was only partly built.
    _NexalEnv *env = static_cast<_NexalEnv *>(calloc(1, sizeof(_NexalEnv)));
    if (!env) {
        nexal__debug_line("Unable to malloc env");
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return nullptr;
    }
    env->info = nexal_info_init();
    bool built = false;
    if (env->info) {
        // The pointer is visible only while building and is cleared afterwards, since the caller's
        // object need not outlive this call.
        env->checked_cert = checked;
        built = build_env(env, tag, ap);
        env->checked_cert = nullptr;
    }
    if (!built) {
        // The errno set by the failing step is left in place.
        nexal_env_destroy(env);
        return nullptr;
    }
    return env;
}

// The tag list is walked up to its terminating 0; the result is null on failure.
_NexalEnv *nexal_init(int tag, ...)
{
    va_list ap;
    va_start(ap, tag);
    _NexalEnv *env = start(nullptr, tag, ap);
    va_end(ap);
    return env;
}

_NexalEnv *nexal_init_checked(NexalCheckedCert &&checked, int tag, ...)
{
    va_list ap;
    va_start(ap, tag);
    _NexalEnv *env = start(&checked, tag, ap);
    va_end(ap);
    return env;
}
