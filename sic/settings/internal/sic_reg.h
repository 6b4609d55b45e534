// The registry keys of the SIC settings.
#pragma once

#include "runtime/registry/hvxreg.h"

// "SOFTWARE\Halvorn\SIC".
const char *get_reg_sic_global_path();
// The machine key for context 0, else the context's key (created when
// missing); null when it cannot be opened. Give it back with sic__reg_close.
registry_entry *sic__reg_open(int ctx_id);
// Closes a context's key; the machine key stays open in the cache.
void sic__reg_close(registry_entry *key, int ctx_id);
