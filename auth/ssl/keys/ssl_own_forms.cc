// The params' store of their own certified keys in the TLS library's form.
#include "auth/ssl/keys/internal/ssl_own_forms.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/dh/internal/hvxssl_dh_provider.h"
#include "auth/ssl/keys/hvxssl_certs.h"
#include "auth/ssl/keys/internal/ssl_cert_memo.h"
#include "cert/x509/fwCert.h"
#include "cert/x509/fwCerts.h"
#include "crypto/util/ossl_owner.h"
#include "trust/holder/fwCertifiedKey.h"
#include "trust/holder/fwKeyHolder.h"

namespace {

// A key holder has a few own keys; past this many the params are given
// keys from elsewhere, and the store starts over rather than grow.
constexpr size_t kMaxForms = 8;

} // namespace

struct hvxssl__OwnForms {
    // One certified key's converted forms. The form holds a reference on the
    // certified key, so its address names it for as long as the form lives: a
    // key holder that takes another identity gets another certified key, and
    // with it another form. A certified key's key and chain are fixed when it
    // is made.
    struct Form {
        fwPKobjPtr<fwCertifiedKey> key;
        OsslPtr<X509> cert;
        OsslPtr<EVP_PKEY> pkey;

        explicit Form(fwCertifiedKey *k) : key(fwSharePKobj(k)) {}
    };

    std::map<fwCertifiedKey *, std::shared_ptr<Form>> forms;
};

namespace {

using Form = hvxssl__OwnForms::Form;

// The lock of every store and of the forms they share; conversions are
// made under it.
std::mutex &forms_lock()
{
    static std::mutex lock;
    return lock;
}

// The forms some store still has, by certified key: the params of one
// method (one per scheme) share a key holder, and convert its keys once.
// Made once and never destroyed, as stores may outlive static destruction.
std::map<fwCertifiedKey *, std::weak_ptr<Form>> &live_forms()
{
    static auto *live = new std::map<fwCertifiedKey *, std::weak_ptr<Form>>;
    return *live;
}

} // namespace

hvxssl__OwnForms *hvxssl__own_forms_new()
{
    return new (std::nothrow) hvxssl__OwnForms;
}

void hvxssl__own_forms_free(hvxssl__OwnForms *store)
{
    std::lock_guard<std::mutex> guard(forms_lock());
    delete store;
}

void hvxssl__own_forms_clear(hvxssl__OwnForms *store)
{
    if (!store)
        return;
    std::lock_guard<std::mutex> guard(forms_lock());
    store->forms.clear();
}

namespace {

// The form of key in the store: the one another store has, or a new one.
// Called with the lock held.
Form &form_of(hvxssl__OwnForms &store, fwCertifiedKey *key)
{
    auto it = store.forms.find(key);
    if (it != store.forms.end())
        return *it->second;
    if (store.forms.size() >= kMaxForms)
        store.forms.clear();
    auto &live = live_forms();
    // A form no store has any more is gone with its reference, and the
    // address it was kept under may name another key by now.
    std::erase_if(live, [](const auto &entry) { return entry.second.expired(); });
    std::shared_ptr<Form> form = live[key].lock();
    if (!form) {
        form = std::make_shared<Form>(key);
        live[key] = form;
    }
    return *store.forms.try_emplace(key, form).first->second;
}

// Converts the form's certificate when missing. Called with the lock held.
void convert_cert(Form &form)
{
    if (!form.cert)
        form.cert.reset(hvxSSL_fwCertifiedKey2X509(form.key.get()));
}

// Converts the form's key when missing; true when it was converted now.
// Called with the lock held.
bool convert_key(Form &form)
{
    if (form.pkey)
        return false;
    form.pkey.reset(hvxssl__own_pkey(form.key->Key()));
    return true;
}

} // namespace

X509 *hvxssl__own_cert(_hvxSSLparams *params, fwCertifiedKey *key)
{
    hvxssl__OwnForms *store = params ? params->own_forms : nullptr;
    if (!store || !key)
        return hvxSSL_fwCertifiedKey2X509(key);
    std::lock_guard<std::mutex> guard(forms_lock());
    Form &form = form_of(*store, key);
    convert_cert(form);
    return form.cert && X509_up_ref(form.cert.get()) == 1 ? form.cert.get() : nullptr;
}

EVP_PKEY *hvxssl__own_key(_hvxSSLparams *params, fwCertifiedKey *key)
{
    hvxssl__OwnForms *store = params ? params->own_forms : nullptr;
    if (!key)
        return nullptr;
    if (!store)
        return hvxssl__own_pkey(key->Key());
    std::lock_guard<std::mutex> guard(forms_lock());
    Form &form = form_of(*store, key);
    convert_key(form);
    return form.pkey && EVP_PKEY_up_ref(form.pkey.get()) == 1 ? form.pkey.get() : nullptr;
}

namespace {

// Makes one private operation with a converted own key now. An RSA key of
// the TLS library sets up its blinding (a random factor and its inverse)
// on its first private operation, which the first handshake paid
// otherwise; the signature itself is dropped. Only keys the TLS library
// holds itself: a key whose private part stays in its key object (a
// legacy key with a method of its own) signs only when a handshake asks.
void prepare_private_ops(EVP_PKEY *pkey)
{
    if (!pkey || !EVP_PKEY_get0_provider(pkey) || !EVP_PKEY_is_a(pkey, "RSA"))
        return;
    // The library and properties of the params' contexts, so that the
    // operation uses the key's form those contexts sign with.
    OsslPtr<EVP_PKEY_CTX> ctx(
        EVP_PKEY_CTX_new_from_pkey(hvxssl__libctx(), pkey, hvxssl__dh_provider_propq()));
    const unsigned char digest[32] = {};
    size_t len = 0;
    ERR_set_mark();
    if (ctx && EVP_PKEY_sign_init(ctx.get()) == 1 &&
        EVP_PKEY_sign(ctx.get(), nullptr, &len, digest, sizeof digest) == 1) {
        std::vector<unsigned char> signature(len);
        EVP_PKEY_sign(ctx.get(), signature.data(), &len, digest, sizeof digest);
    }
    // A key that cannot sign here fails in the handshake, which reports it.
    ERR_pop_to_mark();
}

// Reads a root CA certificate's public key, which a certificate keeps once
// read, and decodes it into the memory of peer certificates: a peer sends
// the root CA certificate with its chain.
void read_ahead(fwCert *cert)
{
    if (!cert)
        return;
    cert->PubKey();
    if (!cert->GetBuf() || cert->BufLen() == 0)
        return;
    fwPKobjPtr<fwCert> met = hvxssl__cert_of_der(cert->GetBuf(), cert->BufLen());
    if (met->OK())
        met->PubKey();
}

} // namespace

void hvxssl__own_forms_fill(_hvxSSLparams *params)
{
    fwKeyHolder *holder = params ? params->key_holder.get() : nullptr;
    if (!holder || !params->own_forms)
        return;
    // No more keys than the store keeps, or the last would push out the first.
    std::unique_ptr<fwCertKey_iterator> keys(holder->CertKeys());
    size_t filled = 0;
    for (; keys && filled < kMaxForms && keys->Curr(); keys->Next(), ++filled) {
        std::lock_guard<std::mutex> guard(forms_lock());
        Form &form = form_of(*params->own_forms, keys->Curr());
        convert_cert(form);
        // Params that share the form share its key too, prepared once.
        if (convert_key(form))
            prepare_private_ops(form.pkey.get());
    }
    std::unique_ptr<fwRootCA_iterator> roots(holder->RootCAs());
    for (; roots && roots->Curr(); roots->Next()) {
        fwRootCA *root = roots->Curr();
        read_ahead(root->Cert());
        for (int i = 0; root->AdditionalCerts() && i < root->AdditionalCerts()->Size(); ++i)
            read_ahead(root->AdditionalCerts()->Get(i));
    }
}
