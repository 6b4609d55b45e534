// The table descriptors of the symbol tables, shared by the look-ups and
// the loaders.
#pragma once

#include <cstddef>

#include "runtime/net/xaddr.h"

struct sym_table {
    const char *name;
    // Fills the whole table, or NULL for a table asked one name at a time.
    void (*loader)(const char *table);
    // Name to value: 1 and out set when found.
    int (*getfunc)(const char *name, inx_addr_hvt *out);
    // Value to name: 1 and the name in buf when found.
    int (*namefunc)(const inx_addr_hvt *value, char *buf, size_t size);
    bool loaded;
};

// The descriptors in look-up order, ended by one without a name.
sym_table *sym__tables();
bool sym__table_allowed(const char *table, const char *tabs);
