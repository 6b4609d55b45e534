// The methods of a new identity, registered on its handle in the order of
// the library's method table: deny and none; the shared-secret methods over
// their keys files unless the environment runs multithreaded; local over the
// shared directory; then the certificate methods over the identity's
// certificate.
#include "auth/fwn1/fwn1.h"
#include "auth/sslca/sslca_def.h"
#include "auth/sslca/sslca_handlers.h"
#include "auth/ssldh/sic_ssldh.h"
#include "glue/identity/internal/sic_id_internal.h"
#include "glue/identity/sic_id_putkey.h"
#include "glue/internal/sic_glue_internal.h"
#include "glue/sic_glue.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/methods/sic_method_table.h"
#include "sic/methods/sic_methods.h"
#include "trust/holder/fwKeyHolder.h"

// A failed row the identity cannot do without: its line, errno -1.
static bool row_failed(const char *what)
{
    GLUE_DEBUG("nexal_init_sic_id_internal: %s auth handlers init failed", what);
    nexal_set_errno(-1);
    return false;
}

// The "fwn1" definitions over the keys file of the library directory; null
// (line written) when the name does not fit or the file cannot be opened.
static SicSetFile *open_fwn1(_NexalEnv *env)
{
    char path[512];
    if (!nexal_filename(env, sic_method_row("fwn1")->putkey_file, path, sizeof path)) {
        GLUE_DEBUG("nexal_init_fwn1: nexal_filename failed");
        return nullptr;
    }
    SicSetFile *defs = sicFwn1_Init(path, nullptr, nullptr);
    if (!defs)
        GLUE_DEBUG("nexal_init_fwn1: FWN1 init failed");
    return defs;
}

static bool init_fwn1(_NexalEnv *env, NexalSicId *id)
{
    SicSetFile *defs = open_fwn1(env);
    if (!defs)
        return row_failed("FWN1");
    if (sic_add_auth_handler(id->handle, "fwn1", auth_fwn1_srv_handler, auth_fwn1_clnt_handler, defs, defs) !=
        0) {
        sicSetFile_fwn1Free(defs);
        return row_failed("FWN1");
    }
    return true;
}

// Definitions of "ssl" or "sslclear" (init_failed says which) over the
// keys and sessions files of the library directory; null (line written)
// when a name does not fit or the definitions cannot be made.
static sicSSLdh *open_ssldh(_NexalEnv *env, const char *init_failed)
{
    char sessions[512];
    char keys[512];
    if (!nexal_filename(env, "sslsess.C", sessions, sizeof sessions)) {
        GLUE_DEBUG("nexal_init_ssldh: nexal_filename failed for SSLDH session");
        return nullptr;
    }
    if (!nexal_filename(env, sic_method_row("ssl")->putkey_file, keys, sizeof keys)) {
        GLUE_DEBUG("nexal_init_ssldh: nexal_filename failed for SSLDH AK");
        return nullptr;
    }
    sicSSLdh *defs = sicSSLdh_Init(keys, sessions, nullptr, 0, nullptr);
    if (!defs)
        GLUE_DEBUG("nexal_init_ssldh: %s", init_failed);
    return defs;
}

// The ssl methods, each with definitions of its own over the same keys and
// sessions files; the clear form drops TLS after the proof.
static bool init_ssldh(_NexalEnv *env, NexalSicId *id)
{
    for (const SicMethodRow &row : sic_method_rows()) {
        if (row.family != SicMethodFamily::ssldh)
            continue;
        sicSSLdh *defs = open_ssldh(env, row.clear ? "SSL clear init failed" : "SSL init failed");
        if (!defs)
            return row_failed("SSL");
        if (sic_add_auth_handler(
                id->handle, row.name, row.clear ? auth_SSLdhclear_srv_handler : auth_SSLdh_srv_handler,
                row.clear ? auth_SSLdhclear_clnt_handler : auth_SSLdh_clnt_handler, defs, defs) != 0) {
            sicSSLdh_Free(defs);
            GLUE_DEBUG("nexal_init_ssldh: adding auth handlers for %s failed", row.name);
            return row_failed("SSL");
        }
    }
    return true;
}

// The one-time password goes through definitions opened exactly as the
// identity's own rows open them, so it lands in the files the methods read.
int nexal_sic_putkey(_NexalEnv *env, const char *method, const char *peer, const char *password)
{
    if (!env || !method || !peer || !*peer || !password || !*password) {
        GLUE_DEBUG("nexal_sic_putkey: Bad parameter(s)");
        return -1;
    }
    // A method's shared secrets are those of the method its row names.
    const SicMethodRow *row = sic_method_row(method);
    const SicMethodRow *keys = row && row->putkey_method ? sic_method_row(row->putkey_method) : nullptr;
    int rc = -1;
    if (keys && keys->family == SicMethodFamily::fwn1) {
        SicSetFile *defs = open_fwn1(env);
        rc = defs ? fwn1_putkey(defs, peer, password) : -1;
        sicSetFile_fwn1Free(defs);
    } else if (keys && keys->family == SicMethodFamily::ssldh) {
        sicSSLdh *defs = open_ssldh(env, "SSL init failed");
        rc = defs ? sicSSLdh_putkey(defs, peer, password) : -1;
        sicSSLdh_Free(defs);
    } else {
        GLUE_DEBUG("nexal_sic_putkey: no put-key for method %s", method);
        return -1;
    }
    if (rc != 0)
        GLUE_DEBUG("nexal_sic_putkey: storing the password for %s (%s) failed", peer, method);
    return rc == 0 ? 0 : -1;
}

static bool init_local(_NexalEnv *env, NexalSicId *id)
{
    sicLocal *defs = sicLocalInit(env->shared_local_path);
    if (!defs || sic_add_auth_handler(id->handle, "local", auth_local_srv_handler, auth_local_clnt_handler,
                                      defs, defs) != 0) {
        sicLocalFree(defs);
        return row_failed("LOCAL");
    }
    return true;
}

// Definitions of the first symmetric scheme over the key holder the
// identity's certificate decoded to, made before the methods' own: the
// identity keeps the holder only when they can be made. The caller
// releases them.
static SSLcaDef *defs_over_cert(_NexalEnv *env, NexalSicId *id)
{
    // Under a given password the definitions read no stored sessions ahead.
    SSLcaDef *defs = sslcaInit_Ex(1, id->key_holder.get(), env->dir, 0, id->password_text() ? 0 : 1);
    if (!defs)
        id->key_holder.reset();
    return defs;
}

// Registers a certificate method; a handshake that enters it takes a
// reference on its definitions through the save-opaque callback.
static bool add_sslca_row(SicHandle *handle, const char *name, FwConnHandler server, FwConnHandler client,
                          SSLcaDef *server_defs, SSLcaDef *client_defs)
{
    if (sic_add_auth_handler(handle, name, server, client, server_defs, client_defs) != 0)
        return false;
    sic_set_auth_handler_save_opaque(sic_get_auth_handler(handle, name), check_if_sslca_auth_and_save_opaque);
    return true;
}

// The symmetric methods, each over definitions of its scheme on the key
// holder, shared by both sides.
static void init_sslca_symmetric(_NexalEnv *env, NexalSicId *id)
{
    for (const SicMethodRow &row : sic_method_rows()) {
        if (row.family != SicMethodFamily::sslca)
            continue;
        const char *kind = row.clear ? "clear" : "";
        SSLcaDef *defs = sslcaInit(row.scheme, id->key_holder.get(), env->dir, 0);
        if (!defs) {
            GLUE_DEBUG("nexal_init_sslca: could not initialize %s %s", row.name, kind);
            continue;
        }
        if (!add_sslca_row(id->handle, row.name,
                           row.clear ? auth_SSLcaclear_srv_handler : auth_sslca_srv_handler,
                           row.clear ? auth_SSLcaclear_clnt_handler : auth_sslca_clnt_handler, defs, defs)) {
            GLUE_DEBUG("nexal_init_sslca: adding auth handlers for %s %s failed", row.name, kind);
            sic_sslca_Free(defs);
        }
    }
}

// The asymmetric methods: a client without certificate always, pinned to
// the identity's server CA, and a server only over the key holder.
static void init_sslca_asymmetric(_NexalEnv *env, NexalSicId *id, const SslcaCaPin &pin)
{
    for (const SicMethodRow &row : sic_method_rows()) {
        if (row.family != SicMethodFamily::asym_sslca)
            continue;
        SSLcaDef *client = sslcaInitC(id->sic_name, row.scheme, nullptr, 0, env->dir, 0);
        if (!client) {
            GLUE_DEBUG("nexal_init_sslca: could not initialize %s (client)", row.name);
            continue;
        }
        if (pin.set)
            sslca_defs_pin_server_ca(client, pin.sha1);
        SSLcaDef *server = nullptr;
        if (id->key_holder) {
            server = sslcaInit(row.server_scheme, id->key_holder.get(), env->dir, 0);
            if (!server)
                GLUE_DEBUG("nexal_init_sslca: could not initialize %s (server)", row.name);
        }
        if (!add_sslca_row(id->handle, row.name, server ? auth_sslca_srv_handler : nullptr,
                           auth_sslca_clnt_handler, server, client)) {
            GLUE_DEBUG("nexal_init_sslca: adding auth handlers for %s failed", row.name);
            sic_sslca_Free(client);
            sic_sslca_Free(server);
        }
    }
}

// The file's bytes are needed only while the methods are made: they go,
// wiped, once the methods hold what they took from them. The caller's
// buffer stays as it was given.
static void drop_cert_file_bytes(NexalSicId *id)
{
    if (id->cert_file_bytes.empty())
        return;
    id->cert_file_bytes.clear();
    id->cert_buf = nullptr;
    id->cert_len = 0;
}

// The certificate methods. Nothing here stops the creation: an identity
// whose certificate cannot be used is made without the symmetric ones, and
// one whose certificate file cannot be read without any.
static void init_sslca(_NexalEnv *env, NexalSicId *id, const SslcaCaPin &pin)
{
    if (!sic_id__load_cert(env, id)) {
        GLUE_DEBUG("nexal_init_sslca: failed to read cert file");
        return;
    }
    SSLcaDef *temporary = nullptr;
    if (id->key_holder && id->cert_buf)
        temporary = defs_over_cert(env, id);
    if (id->key_holder)
        init_sslca_symmetric(env, id);
    else
        GLUE_DEBUG("nexal_init_sslca: no key holder - symmetric SSLCA not started");
    init_sslca_asymmetric(env, id, pin);
    drop_cert_file_bytes(id);
    sic_sslca_Free(temporary);
}

bool sic_id__register_methods(_NexalEnv *env, NexalSicId *id)
{
    if (sic_add_auth_handler(id->handle, "deny", auth_deny_srv_handler, auth_deny_clnt_handler, nullptr,
                             nullptr) != 0)
        return row_failed("DENY");
    if (sic_add_auth_handler(id->handle, "none", auth_none_srv_handler, auth_none_clnt_handler, nullptr,
                             nullptr) != 0)
        return row_failed("NONE");
    if (!env->mt && (!init_fwn1(env, id) || !init_ssldh(env, id)))
        return false;
    if (env->shared_local_path && !init_local(env, id))
        return false;
    SslcaCaPin pin;
    if (!sic_id__server_ca_pin(env, pin))
        return false;
    init_sslca(env, id, pin);
    return true;
}
