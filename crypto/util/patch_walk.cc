#include "crypto/util/internal/patch_walk.h"

#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "base/set/fwset_walk.h"
#include "base/util/secret_bytes.h"
#include "crypto/util/ugly_code.h"

// The most bytes of one member value that pass through the scrambler.
static const int max_value = 1024;

static void patch_members(fwset *obj, const char *const *names, const unsigned char *code, int mode)
{
    hvSecretArray<max_value> buf;
    for (const char *const *name = names; *name; ++name) {
        // Only plain values: replacing a member object would free a set the
        // walk still has to visit.
        fwset *value = obj->get(FwAtom(*name));
        if (!value || value->getnattr() > 0)
            continue;
        int n = fwobj_getbinary(obj, *name, buf.data(), buf.size());
        if (n <= 0)
            continue;
        ugly_code(code, buf.data(), n, mode);
        fwobj_putbinary(obj, *name, buf.data(), n);
    }
}

void hv_patch__walk(fwset *set, const char *const *names, const unsigned char *code, int mode)
{
    fwset__walk_nested(set, [&](fwset *obj) { patch_members(obj, names, code, mode); });
}
