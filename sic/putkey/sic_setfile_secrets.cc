// The secret members of put-key files, and holding their values as secure
// texts.
#include "base/set/FwAtom.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "base/set/fwset_walk.h"
#include "sic/putkey/internal/putkey_internal.h"

const char *const sic_putkey__secret_names[] = {"value", "password", "key", nullptr};

void sic_putkey__mark_secrets(fwset *set)
{
    fwset__walk_nested(set, [](fwset *obj) {
        for (const char *const *name = sic_putkey__secret_names; *name; ++name) {
            fwset *value = obj->get(FwAtom(*name));
            if (value && value->getnattr() == 0)
                fwobj_mark_secure(obj, *name);
        }
    });
}
