/*
 * Undoes hv_patch_set in place with the set's own six-byte "pcode"; a set whose "pcode" has
 * another length is left unchanged.
 */
#include "base/set/fwobj.h"
#include "base/util/secret_bytes.h"
#include "crypto/util/internal/patch_walk.h"
#include "crypto/util/patch_set.h"
#include "crypto/util/ugly_code.h"

void hv_unpatch_set(fwset *set, const char *const *names)
{
    if (!set || !names)
        return;
    hvSecretArray<UGLY_CODE_LEN> code;
    if (fwobj_getbinary(set, "pcode", code.data(), code.size()) == UGLY_CODE_LEN)
        hv_patch__walk(set, names, code.data(), UGLY_CODE_RESTORE_SET);
}
