/*
 * Binds the shared disk-cache routines to the revocation-list cache through kCrlCache, the same
 * way as the certificate cache. A key is built from a distribution point's text followed by a
 * caller's suffix, so different suffixes give one point separate records. A list that is read back
 * is built directly and checked with OK().
 */
#include <cstdlib>

#include "trust/diskcache/CrlDB.h"
#include "trust/diskcache/internal/disk_cache.h"

static const dcache__kind kCrlCache = {"CrlDB", "CrlDB", "CrlCache", "CRL cache", "= "};

CrlDB::~CrlDB()
{
    free(name_);
    delete fdb_;
}

int CrlDB::InitPath(const char *base)
{
    std::lock_guard<std::mutex> guard(open_);
    return dcache__init_path(kCrlCache, base, &name_, &fdb_);
}

void CrlDB::Init()
{
    std::lock_guard<std::mutex> guard(open_);
    dcache__init(kCrlCache, name_, &fdb_);
}

FileDB *CrlDB::FDB()
{
    Init();
    return fdb_;
}

char *CrlDB::Key(const fwGeneralName *dp, const char *suffix)
{
    if (dp == nullptr)
        return dcache__key(kCrlCache, nullptr, suffix);
    // text owns the string that getstr returns, so that string stays alive for the whole
    // dcache__key call.
    fwString text = dp->GetStr();
    return dcache__key(kCrlCache, text.getstr(), suffix);
}

fwPKobjPtr<fwCRL> CrlDB::Get(const fwGeneralName *dp, const char *suffix, long now, long *expiry)
{
    if (expiry == nullptr) {
        DCACHE_TOPIC(kCrlCache, 1, "%s: bad args", "CrlDB::Get");
        return nullptr;
    }
    char *key = Key(dp, suffix);
    unsigned char *record = nullptr;
    const unsigned char *der = nullptr;
    long stored = 0;
    int len = dcache__get(kCrlCache, FDB(), key, now, &stored, &record, &der);
    free(key);
    if (len < 0)
        return nullptr;
    // A zero-length DER yields no object, so an empty record is reported as a bad list instead of
    // being parsed.
    fwPKobjPtr<fwCRL> crl(len > 0 ? new fwCRL(der, static_cast<unsigned>(len)) : nullptr);
    free(record);
    if (crl == nullptr || !crl->OK()) {
        DCACHE_TOPIC(kCrlCache, 1, "%s: bad crl", "CrlDB::Get");
        return nullptr;
    }
    *expiry = stored;
    return crl;
}

int CrlDB::Store(const fwGeneralName *dp, const char *suffix, fwCRL *crl, long expiry)
{
    if (crl == nullptr) {
        DCACHE_TOPIC(kCrlCache, 1, "%s: bad args", "CrlDB::Store");
        return -1;
    }
    char *key = Key(dp, suffix);
    // Unlike the certificate cache, success is not logged here; failures are logged inside
    // dcache__store.
    int rc = dcache__store(kCrlCache, FDB(), key, crl->GetBuf(), crl->BufLen(), expiry);
    free(key);
    return rc;
}

int CrlDB::Remove(const fwGeneralName *dp, const char *suffix)
{
    char *key = Key(dp, suffix);
    int rc = dcache__remove(kCrlCache, FDB(), key);
    free(key);
    return rc;
}

void CrlDB::GarbageCollector()
{
    dcache__collect(kCrlCache, FDB());
}

void CrlDB::Destroy()
{
    std::lock_guard<std::mutex> guard(open_);
    dcache__destroy(&fdb_);
}
