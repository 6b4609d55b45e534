// The params' store of their own certified keys in the TLS library's form.
#include "auth/ssl/internal/ssl_own_forms.h"

#include <map>
#include <mutex>
#include <new>

#include "auth/ssl/hvxssl_certs.h"
#include "auth/ssl/hvxssl_params.h"
#include "auth/ssl/internal/hvxssl_internal.h"
#include "crypto/util/ossl_owner.h"
#include "trust/holder/fwCertifiedKey.h"

namespace {

// A key holder has a few own keys; past this many the params are given
// keys from elsewhere, and the store starts over rather than grow.
constexpr size_t kMaxForms = 8;

} // namespace

struct hvxssl__OwnForms {
    // One certified key's converted forms. The entry holds a reference on
    // the certified key, so its address names it for as long as the entry
    // lives: a key holder that takes another identity gets another
    // certified key, and with it another entry. A certified key's key and
    // chain are fixed when it is made.
    struct Form {
        fwCertifiedKey *key;
        OsslPtr<X509> cert;
        OsslPtr<EVP_PKEY> pkey;

        explicit Form(fwCertifiedKey *k) : key(k) { fwSavePKobj(key); }
        Form(const Form &) = delete;
        Form &operator=(const Form &) = delete;
        ~Form() { fwFreePKobj(key); }
    };

    std::mutex mutex;
    std::map<fwCertifiedKey *, Form> forms;
};

hvxssl__OwnForms *hvxssl__own_forms_new()
{
    return new (std::nothrow) hvxssl__OwnForms;
}

void hvxssl__own_forms_free(hvxssl__OwnForms *store)
{
    delete store;
}

void hvxssl__own_forms_clear(hvxssl__OwnForms *store)
{
    if (!store)
        return;
    std::lock_guard<std::mutex> guard(store->mutex);
    store->forms.clear();
}

namespace {

// The entry of key in the store, made when missing. Called with the
// store's lock held.
hvxssl__OwnForms::Form &form_of(hvxssl__OwnForms &store, fwCertifiedKey *key)
{
    auto it = store.forms.find(key);
    if (it != store.forms.end())
        return it->second;
    if (store.forms.size() >= kMaxForms)
        store.forms.clear();
    return store.forms.try_emplace(key, key).first->second;
}

} // namespace

X509 *hvxssl__own_cert(_hvxSSLparams *params, fwCertifiedKey *key)
{
    hvxssl__OwnForms *store = params ? params->own_forms : nullptr;
    if (!store || !key)
        return hvxSSL_fwCertifiedKey2X509(key);
    std::lock_guard<std::mutex> guard(store->mutex);
    hvxssl__OwnForms::Form &form = form_of(*store, key);
    if (!form.cert)
        form.cert.reset(hvxSSL_fwCertifiedKey2X509(key));
    return form.cert && X509_up_ref(form.cert.get()) == 1 ? form.cert.get() : nullptr;
}

EVP_PKEY *hvxssl__own_key(_hvxSSLparams *params, fwCertifiedKey *key)
{
    hvxssl__OwnForms *store = params ? params->own_forms : nullptr;
    if (!key)
        return nullptr;
    if (!store)
        return hvxssl__own_pkey(key->Key());
    std::lock_guard<std::mutex> guard(store->mutex);
    hvxssl__OwnForms::Form &form = form_of(*store, key);
    if (!form.pkey)
        form.pkey.reset(hvxssl__own_pkey(key->Key()));
    return form.pkey && EVP_PKEY_up_ref(form.pkey.get()) == 1 ? form.pkey.get() : nullptr;
}
