/*
 * Binds the shared disk-cache routines to the certificate cache through kCertCache, which sets the
 * debug topic, the folder and the wording of log lines. Each record call turns the subject into a
 * key, opens the store on demand through FDB(), hands both to a dcache__ routine and frees the
 * key. The open_ mutex covers only opening, moving and destroying the store, not the record calls.
 */
#include <cstdlib>

#include "trust/diskcache/Cert_Cache_DB.h"
#include "trust/diskcache/internal/disk_cache.h"

static const dcache__kind kCertCache = {"Cert_Cache_DB", "CERT", "CertCache", "cert cache", ": "};

Cert_Cache_DB::~Cert_Cache_DB()
{
    free(name_);
    delete fdb_;
}

int Cert_Cache_DB::InitPath(const char *base)
{
    std::lock_guard<std::mutex> guard(open_);
    return dcache__init_path(kCertCache, base, &name_, &fdb_);
}

void Cert_Cache_DB::Init()
{
    std::lock_guard<std::mutex> guard(open_);
    dcache__init(kCertCache, name_, &fdb_);
}

FileDB *Cert_Cache_DB::FDB()
{
    Init();
    return fdb_;
}

char *Cert_Cache_DB::Key(const fwDN *subject)
{
    // A null subject reaches dcache__key as null text, so the key is null, and Get, Store and
    // Remove then fail through their -1 paths.
    return dcache__key(kCertCache, subject == nullptr ? nullptr : subject->GetStr(), nullptr);
}

fwPKobjPtr<fwCert> Cert_Cache_DB::Get(const fwDN *subject, long now, long *expiry)
{
    if (expiry == nullptr) {
        DCACHE_TOPIC(kCertCache, 1, "%s: bad args", "Cert_Cache_DB::Get");
        return nullptr;
    }
    char *key = Key(subject);
    unsigned char *record = nullptr;
    const unsigned char *der = nullptr;
    long stored = 0;
    int len = dcache__get(kCertCache, FDB(), key, now, &stored, &record, &der);
    free(key);
    if (len < 0)
        return nullptr;
    // der points inside record, so the certificate is decoded before record is freed on the next
    // line.
    fwPKobjPtr<fwCert> cert(fwCert_Decode(reinterpret_cast<const char *>(der), len));
    free(record);
    if (cert == nullptr) {
        DCACHE_TOPIC(kCertCache, 1, "%s: bad cert", "Cert_Cache_DB::Get");
        return nullptr;
    }
    *expiry = stored;
    DCACHE_TOPIC(kCertCache, 1, "%s: succeeded to get Cert: 0x%p.", "Cert_Cache_DB::Get",
                 static_cast<void *>(cert.get()));
    return cert;
}

int Cert_Cache_DB::Store(const fwDN *subject, fwCert *cert, long expiry)
{
    if (cert == nullptr) {
        DCACHE_TOPIC(kCertCache, 1, "%s: bad args", "Cert_Cache_DB::Store");
        return -1;
    }
    char *key = Key(subject);
    int rc = dcache__store(kCertCache, FDB(), key, cert->GetBuf(), cert->BufLen(), expiry);
    free(key);
    if (rc >= 0)
        DCACHE_TOPIC(kCertCache, 1, "%s: fdb->Store succeeded.", "Cert_Cache_DB::Store");
    return rc;
}

int Cert_Cache_DB::Remove(const fwDN *subject)
{
    char *key = Key(subject);
    int rc = dcache__remove(kCertCache, FDB(), key);
    free(key);
    return rc;
}

void Cert_Cache_DB::GarbageCollector()
{
    dcache__collect(kCertCache, FDB());
}

void Cert_Cache_DB::Destroy()
{
    // Held so that no Init can reopen the store while it is being destroyed; name_ is kept, so the
    // next FDB() opens a fresh store at the same path.
    std::lock_guard<std::mutex> guard(open_);
    dcache__destroy(&fdb_);
}
