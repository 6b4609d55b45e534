// The definitions record of the sslca methods: creation from params, the
// references a run takes and drops, and its small accessors.
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "auth/ssl/keys/hvxssl_keys.h"
#include "auth/sslca/internal/sslca_run.h"
#include "auth/sslca/sslca_def.h"
#include "base/debug/debug_gate.h"
#include "sic/methods/sic_methods.h"

#define SSLCA_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// Copies the directory text with strdup, which sic_sslca_Free releases with free, and starts the
// record's count at 1 to match the one params reference taken here.
SSLcaDef *sslca_defs_Init_Ex(int scheme, _hvxSSLparams *params, const char *dir, int session_cache)
{
    auto *defs = new (std::nothrow) SSLcaDef;
    if (!defs)
        return nullptr;
    // A failed copy deletes the record before any params reference exists, so nothing else needs
    // undoing.
    if (dir && !(defs->dir = strdup(dir))) {
        delete defs;
        return nullptr;
    }
    defs->params.reset(hvxSSLparams_Save(params));
    defs->session_cache = session_cache;
    defs->scheme = scheme;
    return defs;
}

SSLcaDef *sslca_defs_Init(int scheme, _hvxSSLparams *params, const char *dir)
{
    return sslca_defs_Init_Ex(scheme, params, dir, 1);
}

SSLcaDef *sic_sslca_defs_save(SSLcaDef *defs)
{
    static const char who[] = "sic_sslca_defs_save";
    if (!defs) {
        SSLCA_DEBUG("%s: defs = null", who);
        return nullptr;
    }
    // The record's count and the params' count rise together, so each later sic_sslca_Free can
    // drop one of each.
    ++defs->references;
    hvxSSLparams_Save(defs->params.get());
    SSLCA_DEBUG("%s: defs = %p, references = %d", who, static_cast<void *>(defs), defs->references);
    return defs;
}

void sic_sslca_Free(SSLcaDef *defs)
{
    static const char who[] = "sic_sslca_Free";
    if (!defs)
        return;
    const int left = --defs->references;
    SSLCA_DEBUG("%s: defs = %p, references = %d", who, static_cast<void *>(defs), left);
    // Example: made (1), then saved twice (3): the first two frees each drop only a params
    // reference, and the third deletes the record, whose params owner drops the reference taken at
    // creation.
    if (left > 0) {
        // The params reference sic_sslca_defs_save took with this one.
        if (defs->params)
            hvxSSLparams_Free(defs->params.get());
        return;
    }
    free(defs->dir);
    delete defs;
}

void check_if_sslca_auth_and_save_opaque(const char *auth_name, void *opaque)
{
    static const char who[] = "check_if_sslca_auth_and_save_opaque";
    if (!auth_name || !opaque) {
        SSLCA_DEBUG("%s: Invallid args. auth_name = %p, defs = %p", who, static_cast<const void *>(auth_name),
                    opaque);
        return;
    }
    // Only the opaques of the two sslca families are records; casting any other opaque would be
    // wrong.
    if (!is_sslca_auth(auth_name) && !is_asym_sslca_auth(auth_name)) {
        SSLCA_DEBUG("%s: No action need to be taken, the auth is not sslca type", who);
        return;
    }
    SSLCA_DEBUG("%s: calling sic_sslca_defs_save, defs = %p.", who, opaque);
    sic_sslca_defs_save(static_cast<SSLcaDef *>(opaque));
}

fwKeyHolder *SSLcaDef_GetKeyHolder(const SSLcaDef *defs)
{
    if (!defs || !defs->params)
        return nullptr;
    return hvxSSLparams_GetKeyHolder(defs->params.get());
}

void set_must_use_crl_path(SSLcaDef *defs, const char *path)
{
    if (!defs)
        return;
    if (!path) {
        defs->must_use_crl_path[0] = '\0';
        return;
    }
    // The array holds SSLCA_CRL_PATH_MAX plus one bytes, so n is at most 1023 and the NUL always
    // fits; a 2000-character path keeps its first 1023, and an empty path gives n = 0, which
    // clears it.
    const size_t n = strnlen(path, SSLCA_CRL_PATH_MAX);
    memcpy(defs->must_use_crl_path, path, n);
    defs->must_use_crl_path[n] = '\0';
}

void sslca_defs_pin_server_ca(SSLcaDef *defs, const unsigned char sha1[20])
{
    if (!defs)
        return;
    // Resetting first means a null fingerprint leaves the record unpinned.
    defs->server_ca_pin = SslcaCaPin{};
    if (!sha1)
        return;
    memcpy(defs->server_ca_pin.sha1, sha1, sizeof defs->server_ca_pin.sha1);
    defs->server_ca_pin.set = true;
}

bool sslca__asym_ca_pin_matches(const SSLcaDef *defs, const unsigned char sha1[20])
{
    const SslcaCaPin *pin = defs ? &defs->server_ca_pin : nullptr;
    // A null record or unset pin never matches, so such a client refuses; CRYPTO_memcmp compares
    // in constant time.
    return pin && pin->set && CRYPTO_memcmp(pin->sha1, sha1, sizeof pin->sha1) == 0;
}
