/*
 * Builds the key holder's two in-memory CA caches on the generic Cache, which gets four callbacks:
 * hash and compare over CA_Identity keys, and frees for keys and for values. Both caches add
 * through put_under, which makes an owned identity from a subject and hands the cache a new
 * reference on the object. Lookups and deletes build a temporary identity on the stack, used only
 * for that call.
 */
#include <cstring>
#include <memory>

#include "base/container/hash.h"
#include "trust/holder/CA_Cache.h"
#include "trust/holder/internal/holder_internal.h"

#define CACHE_CALLED(fn) HOLDER_TOPIC(5, "%s: called.", (fn))

CA_Identity::CA_Identity(const fwDN &subject)
{
    const char *text = subject.GetStr();
    if (!text || !*text) {
        HOLDER_DEBUG("%s: subject DN is invalid", "CA_Identity::CA_Identity");
        return;
    }
    // strlen leaves out the NUL, so bytes_ is not a C string and must be read together with
    // Length().
    length_ = static_cast<int>(strlen(text));
    bytes_ = new unsigned char[static_cast<size_t>(length_)];
    memcpy(bytes_, text, static_cast<size_t>(length_));
    valid_ = true;
}

CA_Identity::~CA_Identity()
{
    delete[] bytes_;
}

unsigned int CA_Identity_hash(const void *key, intptr_t)
{
    const CA_Identity *id = static_cast<const CA_Identity *>(key);
    if (!id) {
        HOLDER_DEBUG("%s: got invalid key", "CA_Identity_hash");
        return 0;
    }
    // Hashes the same bytes the comparison uses, so keys that compare equal also hash equal.
    return hash_bytevalue(id->Bytes(), id->Length());
}

int CA_Identity_cmp(const void *stored, const void *searched, intptr_t)
{
    const CA_Identity *a = static_cast<const CA_Identity *>(stored);
    const CA_Identity *b = static_cast<const CA_Identity *>(searched);
    if (!a || !b) {
        HOLDER_DEBUG("%s: one of the keys is invalid", "CA_Identity_cmp");
        return -1;
    }
    if (a->Length() == b->Length())
        return hash_bytecmp(a->Bytes(), b->Bytes(), a->Length());
    int common = a->Length() < b->Length() ? a->Length() : b->Length();
    int order = hash_bytecmp(a->Bytes(), b->Bytes(), common);
    if (order != 0)
        return order;
    // Keys of different lengths never compare equal: with a common prefix, a shorter stored key
    // gives 1 and a longer one -1, so stored "CN=A" against searched "CN=AB" gives 1.
    return a->Length() < b->Length() ? 1 : -1;
}

void CA_Identity_free(void *key)
{
    delete static_cast<CA_Identity *>(key);
}

// Puts a new reference on value under the identity of dn. 0, or -2 for a
// name without text (or no memory).
static int put_under(Cache &cache, const fwDN &dn, fwPKobj *value, const char *fn)
{
    // On either failure the unique_ptr deletes the identity and held drops the extra reference,
    // leaving the caller's own reference untouched.
    auto id = std::make_unique<CA_Identity>(dn);
    fwPKobjPtr<fwPKobj> held = fwSharePKobj(value);
    // IsValid is tested first, so an identity without bytes never reaches the cache.
    if (!id->IsValid() || !cache.Put(id.get(), held.get())) {
        HOLDER_DEBUG("%s: failed to create CA_identity.", fn);
        return -2;
    }
    // The cache holds both now, and frees them through its callbacks.
    id.release();
    held.release();
    return 0;
}

RootCA_Cache::RootCA_Cache(int capacity, int default_timeout)
    : cache_(capacity, CA_Identity_hash, CA_Identity_cmp, CA_Identity_free, RootCA_data_free, default_timeout)
{}

// Called by the generic cache to release a value: the reference put_under
// handed it.
void RootCA_Cache::RootCA_data_free(void *value)
{
    CACHE_CALLED("RootCA_Cache::RootCA_data_free");
    fwFreePKobj(static_cast<fwRootCA *>(value));
}

int RootCA_Cache::Add(fwRootCA *ca)
{
    static const char *const fn = "RootCA_Cache::Add";
    CACHE_CALLED(fn);
    if (!ca || !ca->DN()) {
        HOLDER_DEBUG("%s: invalid Root CA .", fn);
        return -1;
    }
    // Filed under the text of the CA's own DN, the same key that Get and Delete build from a DN.
    return put_under(cache_, *ca->DN(), ca, fn);
}

fwRootCA *RootCA_Cache::Get(const fwDN &dn)
{
    static const char *const fn = "RootCA_Cache::Get";
    CACHE_CALLED(fn);
    CA_Identity id(dn);
    if (!id.IsValid()) {
        HOLDER_DEBUG("%s: failed to create CA_identity.", fn);
        return nullptr;
    }
    return static_cast<fwRootCA *>(cache_.Get(&id));
}

int RootCA_Cache::Delete(const fwDN &dn)
{
    static const char *const fn = "RootCA_Cache::Delete1";
    CACHE_CALLED(fn);
    CA_Identity id(dn);
    if (!id.IsValid()) {
        HOLDER_DEBUG("%s: failed to create CA_identity.", fn);
        return -2;
    }
    // Nothing reports whether an entry was there, so a name that is not cached also gives 0.
    cache_.Delete(&id);
    return 0;
}

int RootCA_Cache::Delete(const fwRootCA *ca)
{
    static const char *const fn = "RootCA_Cache::Delete";
    CACHE_CALLED(fn);
    if (!ca || !ca->DN()) {
        HOLDER_DEBUG("%s: invalid CA certificate.", fn);
        return -1;
    }
    // Works as a delete by DN, so any root CA of that name is removed, not only this object.
    return Delete(*ca->DN());
}

CA_Cert_Cache::CA_Cert_Cache(int capacity, int default_timeout)
    : cache_(capacity, CA_Identity_hash, CA_Identity_cmp, CA_Identity_free, CA_cert_data_free,
             default_timeout)
{}

// Called by the generic cache to release a value: the reference put_under
// handed it.
void CA_Cert_Cache::CA_cert_data_free(void *value)
{
    CACHE_CALLED("CA_Cert_Cache::CA_cert_data_free");
    fwFreePKobj(static_cast<fwCert *>(value));
}

int CA_Cert_Cache::add_CA_cert(fwCert *cert)
{
    static const char *const fn = "CA_Cert_Cache::add_CA_cert";
    CACHE_CALLED(fn);
    if (!cert || !cert->Subject()) {
        HOLDER_DEBUG("%s: invalid CA certificate.", fn);
        return -1;
    }
    // Keyed by the subject's text, so get_CA_cert finds the certificate from any DN with an equal
    // text.
    return put_under(cache_, *cert->Subject(), cert, fn);
}

void CA_Cert_Cache::delete_CA_cert(const fwCert *cert)
{
    static const char *const fn = "CA_Cert_Cache::delete_CA_cert";
    CACHE_CALLED(fn);
    if (!cert || !cert->Subject()) {
        HOLDER_DEBUG("%s: invalid CA certificate.", fn);
        return;
    }
    CA_Identity id(*cert->Subject());
    if (!id.IsValid()) {
        HOLDER_DEBUG("%s: failed to create CA_identity.", fn);
        return;
    }
    cache_.Delete(&id);
}

fwCert *CA_Cert_Cache::get_CA_cert(const fwDN &dn)
{
    static const char *const fn = "CA_Cert_Cache::get_CA_cert";
    CACHE_CALLED(fn);
    CA_Identity id(dn);
    if (!id.IsValid()) {
        HOLDER_DEBUG("%s: failed to create CA_identity.", fn);
        return nullptr;
    }
    // The pointer is borrowed from the cache, so it stays valid only until that entry is replaced,
    // evicted or deleted, unless the caller takes a reference of its own.
    return static_cast<fwCert *>(cache_.Get(&id));
}
