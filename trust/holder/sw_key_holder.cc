#include <ctime>

#include "trust/anchor/IntermediateCA_db.h"
#include "trust/holder/fwSWKeyHolder.h"
#include "trust/holder/internal/holder_internal.h"
#include "trust/validate/validate_clock.h"

fwSWKeyHolder_imp::fwSWKeyHolder_imp(int capacity, int timeout, int mode)
    : root_ca_cache_(capacity, 0), ca_cert_cache_(3 * capacity, timeout), mode_(mode)
{}

int fwSWKeyHolder_imp::AddCA(fwRootCA *ca)
{
    return mode_ == FW_KH_MODE_CACHE ? AddCA_Cache(ca) : root_cas_.Add(ca);
}

int fwSWKeyHolder_imp::RemoveCA(fwRootCA *ca)
{
    return mode_ == FW_KH_MODE_CACHE ? RemoveCA_Cache(ca) : root_cas_.Delete(ca);
}

fwRootCA *fwSWKeyHolder_imp::RootCA_Lookup(const fwDN &dn)
{
    if (mode_ != FW_KH_MODE_CACHE)
        return CAByDN(&dn);
    fwRootCA *ca = root_ca_cache_.Get(dn);
    HOLDER_TOPIC(6, "%s: RootCA_cache.Get returned: 0x%p.", "fwSWKeyHolder_imp::RootCA_Lookup",
                 static_cast<void *>(ca));
    return ca;
}

int fwSWKeyHolder_imp::AddCA_Cache(fwRootCA *ca)
{
    int rc = root_ca_cache_.Add(ca);
    HOLDER_TOPIC(5, "%s: Number of Root CAs now in the cache %d", "fwSWKeyHolder_imp::AddCA_Cache",
                 root_ca_cache_.Count());
    return rc;
}

int fwSWKeyHolder_imp::RemoveCA_Cache(fwRootCA *ca)
{
    int rc = root_ca_cache_.Delete(ca);
    HOLDER_TOPIC(5, "%s: Number of Root CAs now in the cache %d", "fwSWKeyHolder_imp::RemoveCA_Cache",
                 root_ca_cache_.Count());
    return rc;
}

bool fwSWKeyHolder_imp::retrieval_on(const char *fn) const
{
    if (mode_ != FW_KH_MODE_LIST)
        return true;
    HOLDER_TOPIC(5, "%s: IntermediateCA Retrieval is no activated.", fn);
    return false;
}

int fwSWKeyHolder_imp::AddIntermediateCA(fwCert *cert)
{
    if (!cert || !cert->Subject()) {
        HOLDER_TOPIC(5, "%s: invalid CA cert", "fwSWKeyHolder_imp::AddIntermediateCA");
        return -1;
    }
    if (ca_cert_cache_.add_CA_cert(cert) != 0)
        return -1;
    // The disk copy serves later holders and processes; the memory cache
    // already answers this one, so a failed store is only logged.
    int rc = g_IntermediateCA_db.Store(cert->Subject(), cert, cert->notAfter());
    HOLDER_TOPIC(5, "%s: g_IntermediateCA_db.Store rc: %d", "fwSWKeyHolder_imp::AddIntermediateCA", rc);
    return 0;
}

fwCert *fwSWKeyHolder_imp::GetIntermediateCA(const fwDN &dn)
{
    static const char *const fn = "fwSWKeyHolder_imp::GetIntermediateCA";
    if (!retrieval_on(fn))
        return nullptr;
    fwCert *cert = ca_cert_cache_.get_CA_cert(dn);
    if (cert) {
        HOLDER_TOPIC(5, "%s: IntermediateCA found in memory cache", fn);
        return cert;
    }
    long expiry = 0;
    fwPKobjPtr<fwCert> stored(g_IntermediateCA_db.Get(&dn, fwValidate_Now(), &expiry));
    if (!stored) {
        HOLDER_TOPIC(5, "%s: g_IntermediateCA_db.Get returned NULL.", fn);
        return nullptr;
    }
    // A record is found by a digest of the name: one that holds another
    // subject's certificate (a damaged or planted file) is not this CA.
    // Refused by the memory cache, the certificate would have no holder.
    bool usable =
        stored->Subject() && *stored->Subject() == dn && ca_cert_cache_.add_CA_cert(stored.get()) == 0;
    if (!usable) {
        HOLDER_TOPIC(5, "%s: record on disk is not the CA sought", fn);
        return nullptr;
    }
    // The memory cache took a reference of its own. Like a hit above, the
    // caller borrows the cache's certificate: the pointer is taken from this
    // call's owner, whose reference goes on return, but lives on in the
    // cache's entry.
    fwCert *cached = stored.get();
    return cached;
}

int fwSWKeyHolder_imp::IntermediateCAsCount() const
{
    if (!retrieval_on("fwSWKeyHolder_imp::IntermediateCAsCount"))
        return 0;
    return ca_cert_cache_.Count();
}

int fwSWKeyHolder_imp::RemoveIntermediateCA(const fwCert *cert)
{
    static const char *const fn = "fwSWKeyHolder_imp::RemoveIntermediateCA";
    if (!retrieval_on(fn))
        return 0;
    if (!cert || !cert->Subject()) {
        HOLDER_TOPIC(5, "%s: invalid cert", fn);
        return -1;
    }
    ca_cert_cache_.delete_CA_cert(cert);
    int rc = g_IntermediateCA_db.Remove(cert->Subject());
    HOLDER_TOPIC(5, "%s: g_IntermediateCA_db.Remove rc: %d", fn, rc);
    return 0;
}

fwSWKeyHolder::fwSWKeyHolder() : fwSWKeyHolder(4, 0, FW_KH_MODE_LIST) {}

fwSWKeyHolder::fwSWKeyHolder(int capacity, int timeout, int mode)
    : fwKeyHolder(new fwSWKeyHolder_imp(capacity, timeout, mode))
{}

fwKeyHolder *fwKeyHolder_New()
{
    return new fwSWKeyHolder();
}

fwKeyHolder *fwKeyHolder_with_cache(int capacity, int timeout, int mode)
{
    return new fwSWKeyHolder(capacity, timeout, mode);
}
