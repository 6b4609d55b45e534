// Identities beyond the default one, created and destroyed by the
// application through tag lists.
#include <cstdarg>

#include "base/container/hash.h"
#include "glue/internal/sic_glue_internal.h"
#include "glue/sic_glue.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"

namespace {

// What a tag list names; the first value of each tag counts.
struct SicIdArgs {
    const char *sic_name = nullptr;
    const char *cert_file = nullptr;
    const void *cert_buf = nullptr;
    int cert_len = 0;
    const char *sic_id_name = nullptr;
    // A flag is set by the first occurrence of its tag whatever its value, so a repeat is logged
    // and skipped even when the first value was null; whether a text counts as given is decided
    // later by sic_glue__given, not by the flag.
    bool has_name = false, has_file = false, has_buf = false, has_id_name = false;
};

} // namespace

// Reads the tags; false (errno 10) on an unknown one.
static bool read_tags(const char *who, SicIdArgs *args, va_list ap)
{
    // The list ends at tag 0, and each tag takes its values off ap in the order the caller pushed
    // them, so the values after a tag must match the counts and types in the header's enum
    // comment.
    for (int tag = va_arg(ap, int); tag != 0; tag = va_arg(ap, int)) {
        bool *seen = nullptr;
        const char *label = nullptr;
        if (tag == NEXAL_SIC_ID_ATTR_SIC_NAME) {
            // The value is read before the repeat check so that a repeated tag still takes its
            // argument and the following tag is read from the right place.
            const char *value = va_arg(ap, const char *);
            seen = &args->has_name, label = "NEXAL_SIC_NAME";
            if (!*seen)
                args->sic_name = value;
        } else if (tag == NEXAL_SIC_ID_ATTR_SSLCA_FILE) {
            const char *value = va_arg(ap, const char *);
            seen = &args->has_file, label = "NEXAL_SSLCA_FILE";
            if (!*seen)
                args->cert_file = value;
        } else if (tag == NEXAL_SIC_ID_ATTR_SSLCA_BUFFER) {
            // This tag takes two values, a pointer and an int length, and both are read even on a
            // repeat so that the list stays in step.
            const void *buf = va_arg(ap, const void *);
            int len = va_arg(ap, int);
            seen = &args->has_buf, label = "NEXAL_SSLCA_BUFFER";
            if (!*seen)
                args->cert_buf = buf, args->cert_len = len;
        } else if (tag == NEXAL_SIC_ID_ATTR_SIC_ID_NAME) {
            const char *value = va_arg(ap, const char *);
            seen = &args->has_id_name, label = "NEXAL_SIC_ID_NAME";
            if (!*seen)
                args->sic_id_name = value;
        } else {
            // An unknown tag stops the reading, since the number of values that follow it is
            // unknown and nothing after it can be read.
            GLUE_DEBUG("%s: BAD attr (%d)", who, tag);
            nexal_set_errno(NEXAL_ERR_BAD_ATTR);
            return false;
        }
        // For example, the tags 4,"a",4,"b",0 work like this: the first 4 sets sic_name to "a" and
        // sets has_name, and the second finds has_name set, logs, and leaves "a".
        if (*seen)
            GLUE_DEBUG("%s: %s appears more than once - ignored", who, label);
        *seen = true;
    }
    return true;
}

// A SIC id name stands for the SIC name and certificate file configured
// under it.
static void resolve_id_name(const char *who, _NexalEnv *env, SicIdArgs *args)
{
    if (!sic_glue__given(args->sic_id_name))
        return;
    if (sic_glue__given(args->sic_name))
        GLUE_DEBUG("%s: Both sic name and sic id name supplied, sic id name is used", who);
    // Both values are replaced by the configuration entries under the id name, with null passed as
    // the default, so a certificate file from the tag list is dropped as soon as an id name is
    // given.
    args->sic_name = nexal_get_conf(env, args->sic_id_name, "nexal_sic_name", nullptr);
    args->cert_file = nexal_get_conf(env, args->sic_id_name, "nexal_sslca_file", nullptr);
}

static bool usable_env(const char *who, _NexalEnv *env)
{
    // With a sic_env callback, handles come from the application and not from the env's table (see
    // nexal_env_get_sic_handle_by_context_id), so both calls are refused.
    const char *refused = !env           ? "NULL env"
                          : env->sic_env ? "HV application cannot create sic identity explicitely"
                                         : nullptr;
    if (!refused)
        return true;
    GLUE_DEBUG("%s: %s", who, refused);
    nexal_set_errno(NEXAL_ERR_BAD_ATTR);
    return false;
}

static int create_id(const char *who, _NexalEnv *env, const SicIdArgs &args)
{
    NexalSicId *id = nexal_init_sic_id_internal(env, args.sic_name, nullptr, args.cert_buf, args.cert_len,
                                                nullptr, args.cert_file, 0, nullptr);
    if (!id)
        return -1;
    // A 0 from hash_insert is failure; the new identity is then destroyed again, so no created
    // identity is left outside the table.
    if (hash_insert(env->sic_ids, hash_int_key(id->ctx_id), id) == 0) {
        GLUE_DEBUG("%s: failed to add sic id to hash", who);
        nexal_destroy_sic_id_internal(env, id);
        nexal_set_errno(-1);
        return -1;
    }
    return 0;
}

// Both calls open alike: a usable environment, the tags read and a SIC id
// name resolved; then body does the call's own work.
static int run_call(const char *who, _NexalEnv *env,
                    int (*body)(const char *, _NexalEnv *, const SicIdArgs &), va_list ap)
{
    SicIdArgs args;
    // An unusable environment is refused before any tag is read, and after a bad tag body is never
    // called.
    if (!usable_env(who, env) || !read_tags(who, &args, ap))
        return -1;
    resolve_id_name(who, env, &args);
    return body(who, env, args);
}

int nexal_init_sic_id(_NexalEnv *env, ...)
{
    va_list ap;
    va_start(ap, env);
    int rc = run_call("nexal_init_sic_id", env, create_id, ap);
    va_end(ap);
    return rc;
}

static int destroy_id(const char *who, _NexalEnv *env, const SicIdArgs &args)
{
    // The name comes from tag 4 or, through resolve_id_name, from the configuration under tag 16;
    // the certificate tags play no part in destroying.
    if (!sic_glue__given(args.sic_name)) {
        GLUE_DEBUG("%s: cannot destroy sic id - no sic name or sic id name", who);
        nexal_set_errno(NEXAL_ERR_BAD_ATTR);
        return -1;
    }
    NexalSicId *id = nullptr;
    if (nexal_env_get_sic_id_by_sic_name(env, args.sic_name, &id) != 0)
        return -1;
    // A lookup that runs but finds no match returns 0 with id null, so the missing identity is
    // caught here and not by the return code.
    if (!id) {
        GLUE_DEBUG("%s: sic id of sic name %s was not found", who, args.sic_name);
        nexal_set_errno(NEXAL_ERR_MULTI_SIC);
        return -1;
    }
    // Refusing the default identity keeps default_ctx_id naming an entry in the table, which the
    // lookups fall back to.
    if (id->ctx_id == env->default_ctx_id) {
        GLUE_DEBUG("%s: It is not possible to explicitely destroy the default sic identity", who);
        nexal_set_errno(NEXAL_ERR_MULTI_SIC);
        return -1;
    }
    // The identity leaves the table before it is destroyed, so no later lookup can reach it
    // half-freed.
    hash_delete(env->sic_ids, hash_int_key(id->ctx_id));
    return nexal_destroy_sic_id_internal(env, id);
}

int nexal_destroy_sic_id(_NexalEnv *env, ...)
{
    va_list ap;
    va_start(ap, env);
    int rc = run_call("nexal_destroy_sic_id", env, destroy_id, ap);
    va_end(ap);
    return rc;
}
