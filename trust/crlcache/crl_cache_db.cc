// The bridge to the CRL store on disk: one store for the process, opened
// under the directory the configuration names.
#include "trust/crlcache/fwCRLCache.h"
#include "trust/crlcache/internal/crl_cache_int.h"

namespace {

CrlDB crl_db;

} // namespace

CrlDB &fwCRLCache__db()
{
    return crl_db;
}

int fwCRLCache_set_dbpath(const char *path)
{
    return crl_db.InitPath(path);
}

void crl_db_garbage_collector()
{
    crl_db.GarbageCollector();
}

int remove_crl_cache_db()
{
    crl_db.Destroy();
    return 0;
}

int fwCRLCache_set_ndbpath(const char *)
{
    CRLCACHE_DEBUG("fwCRLCache_set_ndbpath: Don't use this function use fwCRLCache_set_dbpath istead");
    return -1;
}

void crl_ndb_cache_garbage_collector()
{
    CRLCACHE_DEBUG("crl_ndb_cache_garbage_collector: Don't use this function use crl_db_garbage_collector "
                   "instead");
}
