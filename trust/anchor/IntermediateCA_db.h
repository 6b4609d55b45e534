// The intermediate CAs every key holder of the process has learnt, kept on
// disk below a base directory ("<base>/CertCache_1"), each record until
// its certificate's notAfter time, so that a later holder or process finds
// them without fetching them again.
#pragma once

#include "trust/diskcache/Cert_Cache_DB.h"

extern Cert_Cache_DB g_IntermediateCA_db;

// Moves the cache below base; 0, or -1 for a null base.
int IntermediateCA_db_set_path(const char *base);
// Removes every record and the cache's directory.
void IntermediateCA_db_remove();
// Removes the expired and unreadable records; a scheduled-call callback
// (the argument is not used).
void IntermediateCA_db_garbage_collector(void *unused);
