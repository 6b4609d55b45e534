#include "crypto/util/patch_set.h"

#include <openssl/crypto.h>

#include "base/debug/debug_gate.h"
#include "base/set/fwobj.h"
#include "crypto/rand/fwrand.h"
#include "crypto/util/internal/patch_walk.h"
#include "crypto/util/ugly_code.h"

fwset *hv_patch_set(fwset *set, const char *const *names)
{
    if (!set || !names)
        return nullptr;
    unsigned char code[UGLY_CODE_LEN];
    if (fwobj_getbinary(set, "pcode", code, sizeof code) < UGLY_CODE_LEN) {
        if (fwrand_gen(code, sizeof code) != 0) {
            TD_DEBUG_LINE(0, "hv_patch_set: the random generator failed");
            return nullptr;
        }
        fwobj_putbinary(set, "pcode", code, sizeof code);
    }
    fwset *copy = fwobj_rcopy(set);
    if (copy)
        hv_patch__walk(copy, names, code, UGLY_CODE_OBSCURE_SET);
    OPENSSL_cleanse(code, sizeof code);
    return copy;
}
