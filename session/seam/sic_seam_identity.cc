// Stand-in of the secure channel's identities. An identity keeps its SIC
// name and credentials and gets its context id as the secure channel gives
// them, but no SIC handle: making one, with its policy and methods, is the
// secure channel's work. Names it would derive from certificates stay
// unknown.
#include <cstdlib>
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "session/seam/internal/sic_seam_internal.h"
#include "session/seam/sic_seam.h"

static const char who[] = "nexal_init_sic_id_internal";

static void report(const char *what)
{
    TD_DEBUG_LINE(0, "%s: %s", who, what);
}

// The combinations of credentials the secure channel accepts; false (errno
// 19) for any other.
static bool check_credentials(const _NexalEnv *env, const char *sic_name, const char *password,
                              const void *cert_buf, fwKeyHolder *key_holder, const char *cert_file)
{
    const bool cert = cert_file || cert_buf;
    const char *refused = nullptr;
    if (env->external_t_env) {
        refused = "external sic_env must be supplied if external t_env is used";
    } else if (key_holder && (password || cert_file || sic_name || cert_buf)) {
        TD_DEBUG_LINE(0, "%s: key holder cannot be used with the following SIC parameters:%s%s%s%s", who,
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
    if (!refused)
        return true;
    report(refused);
    nexal_set_errno(NEXAL_ERR_SIC_INIT);
    return false;
}

// Copies text into *slot; false (errno 12) when memory runs out.
static bool copy_text(char **slot, const char *text, const char *failure)
{
    *slot = strdup(text);
    if (*slot)
        return true;
    report(failure);
    nexal_set_errno(NEXAL_ERR_MALLOC);
    return false;
}

// The own SIC name: the given one, or none. Deriving it from a key holder or
// a certificate needs the secure channel's certificate code.
static bool set_own_name(NexalSicId *id, const char *sic_name)
{
    if (sic_name) {
        if (strlen(sic_name) > NEXAL_SIC_NAME_MAX) {
            TD_DEBUG_LINE(0, "%s: SIC name exceeds %d characters", who, NEXAL_SIC_NAME_MAX + 1);
            nexal_set_errno(NEXAL_ERR_SIC_INIT);
            return false;
        }
        return copy_text(&id->sic_name, sic_name, "could not strdup NEXAL SIC name");
    }
    if (id->key_holder || id->password) {
        TD_DEBUG_LINE(0, "nexal_get_sic_name: no certificate reader in this build");
        report("failed to get sic name");
        nexal_set_errno(NEXAL_ERR_SIC_INIT);
        return false;
    }
    report("own sic name not defined.");
    return true;
}

// Steps of a new identity before it is numbered; false when it fails.
static bool fill_identity(_NexalEnv *env, NexalSicId *id, const char *sic_name, const char *password,
                          const char *cert_file)
{
    if (env->sic_policy && sic__given(env->sic_policy_file)) {
        char path[512];
        if (!nexal_filename(env, env->sic_policy_file, path, sizeof path)) {
            report("SIC policy file name is too long");
            nexal_set_errno(NEXAL_ERR_OPEN_FILE);
            return false;
        }
    }
    if (cert_file && !copy_text(&id->cert_file, cert_file, "could not strdup SSLCA filename"))
        return false;
    if (password && !copy_text(&id->password, password, "could not strdup SIC password"))
        return false;
    if (!set_own_name(id, sic_name))
        return false;
    report("no secure channel in this build: the identity has no SIC handle");
    return true;
}

// The multi-SIC flag changes nothing the identity holds.
NexalSicId *nexal_init_sic_id_internal(_NexalEnv *env, const char *sic_name, const char *password,
                                       const void *cert_buf, int cert_len, fwKeyHolder *key_holder,
                                       const char *cert_file, int, SicHandle *external_handle)
{
    if (!env) {
        report("NULL env");
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return nullptr;
    }
    sic_name = sic__given(sic_name) ? sic_name : nullptr;
    password = sic__given(password) ? password : nullptr;
    cert_file = sic__given(cert_file) ? cert_file : nullptr;
    if (!external_handle && !check_credentials(env, sic_name, password, cert_buf, key_holder, cert_file))
        return nullptr;
    NexalSicId *id = static_cast<NexalSicId *>(calloc(1, sizeof(NexalSicId)));
    if (!id) {
        report("failed to alloc sic identity");
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return nullptr;
    }
    if (external_handle) {
        id->handle = external_handle;
    } else {
        id->cert_buf = static_cast<unsigned char *>(const_cast<void *>(cert_buf));
        id->cert_len = cert_len;
        id->key_holder = key_holder;
        if (!fill_identity(env, id, sic_name, password, cert_file)) {
            nexal_destroy_sic_id_internal(env, id);
            return nullptr;
        }
    }
    id->ctx_id = env->next_ctx_id++;
    TD_DEBUG_LINE(0, "%s: Added sic id (ctx id = %d)", who, id->ctx_id);
    return id;
}

int nexal_destroy_sic_id_internal(_NexalEnv *env, NexalSicId *id)
{
    static const char destroy_who[] = "nexal_destroy_sic_id_internal";
    if (!env || !id) {
        TD_DEBUG_LINE(0, "%s: NULL env or sic id", destroy_who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    free(id->sic_name);
    if (id->cert_buf_owned)
        free(id->cert_buf);
    free(id->cert_file);
    if (id->password)
        explicit_bzero(id->password, strlen(id->password));
    free(id->password);
    TD_DEBUG_LINE(0, "%s: Destroyed sic id (ctx id=%d)", destroy_who, id->ctx_id);
    free(id);
    return 0;
}
