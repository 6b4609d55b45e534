/*
 * Makes the obscured copy of an attribute set that is stored, first giving the set a random
 * "pcode" when it lacks one.
 */
#include "crypto/util/patch_set.h"

#include "base/debug/debug_gate.h"
#include "base/set/fwobj.h"
#include "base/util/secret_bytes.h"
#include "crypto/rand/fwrand.h"
#include "crypto/util/internal/patch_walk.h"
#include "crypto/util/ugly_code.h"

fwset *hv_patch_set(fwset *set, const char *const *names)
{
    if (!set || !names)
        return nullptr;
    hvSecretArray<UGLY_CODE_LEN> code;
    // A short "pcode" counts as none; the new one goes into set before the copy, so the copy
    // carries it for hv_unpatch_set.
    if (fwobj_getbinary(set, "pcode", code.data(), code.size()) < UGLY_CODE_LEN) {
        if (fwrand_gen(code.data(), code.size()) != 0) {
            TD_DEBUG_LINE(0, "hv_patch_set: the random generator failed");
            return nullptr;
        }
        fwobj_putbinary(set, "pcode", code.data(), code.size());
    }
    fwset *copy = fwobj_rcopy(set);
    if (copy)
        hv_patch__walk(copy, names, code.data(), UGLY_CODE_OBSCURE_SET);
    return copy;
}
