// Creating a SIC identity: the credentials are checked against each other,
// copied, and a SIC handle with its policy and methods is made for them.
#include <cstdlib>
#include <cstring>
#include <new>

#include "crypto/pk/fwPKobj.h"
#include "glue/identity/internal/sic_id_internal.h"
#include "glue/internal/sic_glue_internal.h"
#include "glue/sic_glue.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "sic/handle/sic_handle.h"
#include "trust/holder/fwKeyHolder.h"

// Prefix of every debug line written by this file's helpers, so each failure is reported under the
// public entry point's name.
static const char who[] = "nexal_init_sic_id_internal";

// Refuses combinations of credentials that cannot make an identity (errno 19).
static bool check_credentials(const _NexalEnv *env, const char *sic_name, const char *password,
                              const void *cert_buf, fwKeyHolder *key_holder, const char *cert_file)
{
    // A certificate counts as given by either its file or its buffer. For example, a certificate
    // file with a SIC name passes every check below, and so does a certificate buffer with a
    // password, or a key holder alone.
    const bool cert = cert_file || cert_buf;
    const char *refused = nullptr;
    // This check only runs without an external handle, so an external t_env with no external
    // handle is always refused.
    if (env->external_t_env) {
        refused = "external sic_env must be supplied if external t_env is used";
    } else if (key_holder && (password || cert_file || sic_name || cert_buf)) {
        // This branch writes its own line naming each clashing parameter, so it returns here
        // instead of using the shared line at the end.
        GLUE_DEBUG("%s: key holder cannot be used with the following SIC parameters:%s%s%s%s", who,
                   password ? "password, " : "", cert_file ? "certificate file, " : "",
                   sic_name ? "SIC name, " : "", cert_buf ? "certificate buffer" : "");
        nexal_set_errno(NEXAL_ERR_SIC_INIT);
        return false;
    } else if (cert_file && cert_buf) {
        refused = "cannot use both certificate file and certificate buffer";
    } else if (sic_name && password) {
        refused = "cannot use both SIC name and SIC password";
    } else if (cert && !sic_name && !password) {
        refused = "certificate must be used with either SIC name or SIC password.";
    } else if (password && !cert) {
        refused = "SIC password must be used with either certificate file or certificate buffer";
    }
    // No credentials at all are also accepted; the own name is then looked up later, and may stay
    // undefined.
    if (!refused)
        return true;
    GLUE_DEBUG("%s: %s", who, refused);
    nexal_set_errno(NEXAL_ERR_SIC_INIT);
    return false;
}

static bool copy_text(char **slot, const char *text, const char *failure)
{
    *slot = strdup(text);
    if (*slot)
        return true;
    GLUE_DEBUG("%s: %s", who, failure);
    nexal_set_errno(NEXAL_ERR_MALLOC);
    return false;
}

// The password is kept with its closing 0, for the users that take it as
// text, in a holder that wipes it; running out of memory is reported as a
// failed copy of any other text is.
static bool copy_password(NexalSicId *id, const char *password)
{
    try {
        // The length includes the terminating zero, so the stored bytes can be read back as a C
        // string.
        id->password.assign(password, strlen(password) + 1);
        return true;
    } catch (const std::bad_alloc &) {
        GLUE_DEBUG("%s: %s", who, "could not strdup SIC password");
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return false;
    }
}

static bool set_own_name(_NexalEnv *env, NexalSicId *id, const char *sic_name)
{
    // With no name given, nexal_get_sic_name may take it from the key holder or the certificate. A
    // name that is still missing is only logged, not treated as a failure.
    if (!sic_name) {
        if (nexal_get_sic_name(env, id) != 0) {
            GLUE_DEBUG("%s: failed to get sic name", who);
            return false;
        }
        if (!id->sic_name)
            GLUE_DEBUG("%s: own sic name not defined.", who);
        return true;
    }
    // A name of exactly NEXAL_SIC_NAME_MAX characters is accepted. The message prints MAX+1, which
    // is the first length refused.
    if (strlen(sic_name) > NEXAL_SIC_NAME_MAX) {
        GLUE_DEBUG("%s: SIC name exceeds %d characters", who, NEXAL_SIC_NAME_MAX + 1);
        nexal_set_errno(NEXAL_ERR_SIC_INIT);
        return false;
    }
    return copy_text(&id->sic_name, sic_name, "could not strdup NEXAL SIC name");
}

// The handle with its policy, read from the configured policy file.
static bool make_handle(_NexalEnv *env, NexalSicId *id)
{
    char path[512];
    const char *policy_path = nullptr;
    // The policy file is used only when the environment has sic_policy set and the file name is
    // non-empty; otherwise sic_init gets a null path.
    if (env->sic_policy && sic_glue__given(env->sic_policy_file)) {
        policy_path = nexal_filename(env, env->sic_policy_file, path, sizeof path);
        if (!policy_path) {
            GLUE_DEBUG("%s: SIC policy file name is too long", who);
            nexal_set_errno(NEXAL_ERR_OPEN_FILE);
            return false;
        }
    }
    id->handle = sic_init(nexal_sic_id_name_callback, policy_path, nullptr, nullptr, 0, id);
    // A failed sic_init and a handle without a policy both fail with errno -1. A handle that was
    // made stays in id, and the caller passes id to nexal_destroy_sic_id_internal.
    if (!id->handle || !sic_get_policy(id->handle)) {
        GLUE_DEBUG("%s: %s", who, id->handle ? "SIC Policy not found in ENV" : "sic_init failed");
        nexal_set_errno(-1);
        return false;
    }
    id->policy = sic_get_policy(id->handle);
    return true;
}

NexalSicId *nexal_init_sic_id_internal(_NexalEnv *env, const char *sic_name, const char *password,
                                       const void *cert_buf, int cert_len, fwKeyHolder *key_holder,
                                       const char *cert_file, int, SicHandle *external_handle)
{
    if (!env) {
        GLUE_DEBUG("%s: NULL env", who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return nullptr;
    }
    // Empty strings are turned into null here, so the checks and copies below only ever see absent
    // or non-empty text.
    sic_name = sic_glue__given(sic_name) ? sic_name : nullptr;
    password = sic_glue__given(password) ? password : nullptr;
    cert_file = sic_glue__given(cert_file) ? cert_file : nullptr;
    if (!external_handle && !check_credentials(env, sic_name, password, cert_buf, key_holder, cert_file))
        return nullptr;
    NexalSicId *id = new (std::nothrow) NexalSicId;
    if (!id) {
        GLUE_DEBUG("%s: failed to alloc sic identity", who);
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return nullptr;
    }
    // An external handle skips the credential checks, and none of the credentials are stored in
    // the identity.
    if (external_handle) {
        id->handle = external_handle;
        id->policy = sic_get_policy(external_handle);
    } else {
        // Only the pointer and length are stored here; the buffer itself is not copied at this
        // point.
        id->cert_buf = static_cast<unsigned char *>(const_cast<void *>(cert_buf));
        id->cert_len = cert_len;
        // The identity keeps the key holder for as long as it lives,
        // whoever else lets go of it.
        fwSavePKobj(key_holder);
        id->key_holder.reset(key_holder);
        // Each step runs only if the previous one succeeded, and the order matters. set_own_name
        // may read the certificate using id->cert_file and id->password, so both must be copied
        // first. The handle's name callback reads id->sic_name, so the name must be set before the
        // handle is made.
        bool made = (!cert_file || copy_text(&id->cert_file, cert_file, "could not strdup SSLCA filename")) &&
                    (!password || copy_password(id, password)) && set_own_name(env, id, sic_name) &&
                    make_handle(env, id) && sic_id__register_methods(env, id);
        if (!made) {
            // The errno is saved because destroying the identity may overwrite it.
            int code = nexal_errno;
            nexal_destroy_sic_id_internal(env, id);
            nexal_set_errno(code);
            return nullptr;
        }
    }
    // Context ids come only from this counter and only on success, so a failed identity never uses
    // one up.
    id->ctx_id = env->next_ctx_id++;
    GLUE_DEBUG("%s: Added sic id (ctx id = %d)", who, id->ctx_id);
    return id;
}

const char *nexal_sic_id_name_callback(void *sic_id)
{
    // The result is null for a null identity, and also when no own name was defined.
    return sic_id ? static_cast<NexalSicId *>(sic_id)->sic_name : nullptr;
}
