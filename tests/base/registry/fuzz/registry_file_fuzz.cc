// Reads arbitrary bytes as a registry file: the header, the tree, and every
// value text of the root key and its sub-keys.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/debug/debug.h"
#include "base/registry/internal/reg_value.h"
#include "base/registry/registry.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "support/fuzz_quiet.h"

// Queries every value of the key the way the registry does.
static void read_values(fwset *key)
{
    for (int i = 0; i < key->getnattr(); ++i) {
        const char *name = key->getattrname(i);
        fwset *value = key->get(i);
        if (name == nullptr || value == nullptr || name[0] == '\0')
            continue;
        unsigned char data[64];
        int type = 0, length = sizeof data;
        registry__value_read(value->getname(), &type, data, &length);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_seterrorfunc(quiet, nullptr);
    if (size == 0)
        return 0;
    FILE *fp = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (fp == nullptr)
        return 0;
    int version = 0;
    if (registry_read_header(fp, &version) == 0) {
        if (fwset *root = registry_read_body(fp)) {
            read_values(root);
            for (int i = 0; fwset *sub = fwobj_ithmember(root, i); ++i)
                read_values(sub);
            fwset_destroy(root);
        }
    }
    fclose(fp);
    return 0;
}
