// The params object: creation, references and accessors.
#include <openssl/ssl.h>

#include <cstdlib>
#include <new>

#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/keys/internal/ssl_own_forms.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/validate/ValidateParams.h"

// The order matters. Set-up runs first. The params are then allocated so that make_ctx can store
// their address in the new context's slot 0. The other fields are filled only once a context
// exists.
static _hvxSSLparams *new_params(int prefs, SSL_CTX *(*make_ctx)(_hvxSSLparams *, int))
{
    // Only a negative set-up result stops creation. Once set-up has succeeded, later calls return
    // at once.
    if (hvxSSL_init() < 0)
        return nullptr;
    auto *params = new (std::nothrow) _hvxSSLparams;
    if (!params) {
        SSL_DEBUG("hvxSSLparams_New: out of memory");
        return nullptr;
    }
    params->ctx.reset(make_ctx(params, prefs));
    if (!params->ctx) {
        SSL_DEBUG("hvxSSLparams_New: no TLS context");
        // No context was made, so nothing in the TLS library points at these params yet.
        delete params;
        return nullptr;
    }
    params->val_params = ValidateParams_New();
    params->own_forms = hvxssl__own_forms_new();
    params->prefs = prefs;
    return params;
}

_hvxSSLparams *hvxSSLparams_New(int prefs)
{
    return new_params(prefs, hvxSSLctx_New);
}

_hvxSSLparams *hvxSSLparams_New_no_sslv3(int prefs)
{
    return new_params(prefs, hvxSSLctx_New_no_sslv3);
}

// Adds one reference. Each Save must be matched by one hvxSSLparams_Free.
_hvxSSLparams *hvxSSLparams_Save(_hvxSSLparams *params)
{
    if (params)
        ++params->references;
    return params;
}

// Returns the count left after the drop. For example, at 2 it returns 1 and keeps everything; at 1
// it frees everything and returns 0. A count that falls below zero is logged and returned, and
// nothing is freed.
int hvxSSLparams_Free(_hvxSSLparams *params)
{
    if (!params)
        return 0;
    int left = --params->references;
    if (left < 0) {
        SSL_DEBUG("hvxSSLparams_Free references = %d", left);
        return left;
    }
    if (left > 0)
        return left;
    // The context goes first: its slot 0 points to these params.
    params->ctx.reset();
    free(params->cipher_list);
    // The opaque value is released only if a free function came with it.
    if (params->opaque && params->opaque_free)
        params->opaque_free(params->opaque);
    ValidateParams_Free(params->val_params);
    hvxssl__own_forms_free(params->own_forms);
    delete params;
    return 0;
}

int hvxSSLparams_GetAuthFlags(const _hvxSSLparams *params)
{
    return params ? params->auth_flags : HVXSSL_NO_PARAMS;
}

void hvxSSLparams_SetAuthFlags(_hvxSSLparams *params, int flags)
{
    if (params)
        params->auth_flags = flags;
}

// Maps the auth flags to a TLS verify mode. Zero flags still mean verify the peer. NO_VERIFY wins
// over REQUIRE_CERT. Otherwise only the bits in HVXSSL_AUTH_VERIFY pass through as the mode.
int hvxSSLparams_GetSSLAuthMode(const _hvxSSLparams *params)
{
    if (!params)
        return SSL_VERIFY_NONE;
    int flags = params->auth_flags;
    if (flags == 0)
        return SSL_VERIFY_PEER;
    if (flags & HVXSSL_AUTH_NO_VERIFY)
        return SSL_VERIFY_NONE;
    if (flags & HVXSSL_AUTH_REQUIRE_CERT)
        return SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
    return flags & HVXSSL_AUTH_VERIFY;
}

ValidateParams *hvxSSLparams_GetValParams(const _hvxSSLparams *params)
{
    return params ? params->val_params : nullptr;
}

void hvxSSLparams_SetValParams(_hvxSSLparams *params, const ValidateParams *values)
{
    if (params)
        ValidateParams_Set(params->val_params, values);
}

void hvxSSLparams_SetSessionCB(_hvxSSLparams *params, hvxSSL_session_cb cb)
{
    if (params)
        params->session_cb = cb;
}

void hvxSSLparams_SetComSessionCB(_hvxSSLparams *params, hvxSSL_com_session_cb cb)
{
    if (params)
        params->com_session_cb = cb;
}

// The old value is freed only when it had a free function and a different value replaces it.
// Setting the same pointer again only swaps the free function, so the value is not freed while the
// caller still uses it.
void hvxSSLparams_SetOpaque(_hvxSSLparams *params, void *value, hvxSSL_opaque_free free_fn)
{
    if (!params)
        return;
    if (params->opaque && params->opaque_free && params->opaque != value)
        params->opaque_free(params->opaque);
    params->opaque = value;
    params->opaque_free = free_fn;
}

void *hvxSSLparams_GetOpaque(const _hvxSSLparams *params)
{
    return params ? params->opaque : nullptr;
}

// Slot 0 always gives back the params themselves, because the context was made with them there.
void *hvxSSLparams_GetAppData(const _hvxSSLparams *params, int slot)
{
    return params && params->ctx ? SSL_CTX_get_ex_data(params->ctx.get(), slot) : nullptr;
}

int hvxSSLparams_SetAppData(_hvxSSLparams *params, int slot, void *value)
{
    if (!params || !params->ctx)
        return -1;
    // Slot 0 points back to the params: the callbacks find them through it.
    if (slot <= 0 || SSL_CTX_set_ex_data(params->ctx.get(), slot, value) != 1) {
        SSL_DEBUG("hvxSSLparams_SetAppData: cannot set slot %d", slot);
        return -1;
    }
    return 0;
}

// Replaces the 1200-second session timeout that the context was created with.
void hvxSSparams_SetSessTimeout(_hvxSSLparams *params, long seconds)
{
    if (params && params->ctx)
        SSL_CTX_set_timeout(params->ctx.get(), seconds);
}

// Borrowed: the params keep their reference.
EVP_PKEY *hvxSSLparams_GetDh(const _hvxSSLparams *params)
{
    return params ? params->dh.get() : nullptr;
}

// Ownership of dh always passes to this call. Without params, the pair is freed here at once.
void hvxSSLparams_SetDh(_hvxSSLparams *params, EVP_PKEY *dh)
{
    if (!params) {
        OsslPtr<EVP_PKEY> unkept(dh); // taken over, with nothing to keep it in
        return;
    }
    // The pair held already stays as it is.
    if (params->dh.get() != dh)
        params->dh.reset(dh);
}

// The list last accepted by the cipher-suite setter. The params own it and replace it on the next
// success. It is null if none was ever set.
const char *hvxSSLparams_GetCipherSuite(const _hvxSSLparams *params)
{
    return params ? params->cipher_list : nullptr;
}
