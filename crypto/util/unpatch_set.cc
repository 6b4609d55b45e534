#include <openssl/crypto.h>

#include "base/set/fwobj.h"
#include "crypto/util/internal/patch_walk.h"
#include "crypto/util/patch_set.h"
#include "crypto/util/ugly_code.h"

void hv_unpatch_set(fwset *set, const char *const *names)
{
    if (!set || !names)
        return;
    unsigned char code[UGLY_CODE_LEN];
    if (fwobj_getbinary(set, "pcode", code, sizeof code) == UGLY_CODE_LEN)
        hv_patch__walk(set, names, code, UGLY_CODE_RESTORE_SET);
    OPENSSL_cleanse(code, sizeof code);
}
