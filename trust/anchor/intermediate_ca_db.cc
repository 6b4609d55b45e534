#include "trust/anchor/IntermediateCA_db.h"

// Constant-initialised (no store, no path), so it is usable before main.
Cert_Cache_DB g_IntermediateCA_db;

int IntermediateCA_db_set_path(const char *base)
{
    return g_IntermediateCA_db.InitPath(base);
}

void IntermediateCA_db_remove()
{
    g_IntermediateCA_db.Destroy();
}

void IntermediateCA_db_garbage_collector(void * /*unused*/)
{
    g_IntermediateCA_db.GarbageCollector();
}
