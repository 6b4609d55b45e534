// The flat DhKey_ interface over hvDhKey.
#include <cstdio>
#include <cstring>

#include "base/set/fwobj.h"
#include "crypto/dh/dh_groups.h"
#include "crypto/dh/dhkey.h"
#include "crypto/dh/hvSDH.h"
#include "crypto/dh/internal/dh_debug.h"
#include "crypto/pk/fwBN.h"
#include "crypto/util/ossl_owner.h"

// The group a name stands for: null, "" and "fw" are the default group.
static const char *group_name(const char *name)
{
    if (!name || !*name || strcmp(name, "fw") == 0)
        return "rvq512";
    return name;
}

hvDhKey *DhKey_create(const char *group, int priv_bits)
{
    fwDhParams params(group_name(group), 0);
    fwPKobjPtr<hvDhKey> key(new hvDhKey(params, priv_bits));
    if (!key->OK()) {
        DH_DEBUG("DhKey_create: cannot make a key in group %s", group_name(group));
        return nullptr;
    }
    return key.release();
}

// A number of the set no longer than the modulus, or null.
static OsslSecretBN set_value(fwset *set, const char *name, int mod_len)
{
    OsslSecretBN bn(fwSetValue2BN(set, name));
    if (bn && BN_num_bytes(bn.get()) > mod_len) {
        DH_DEBUG("DhKey_fromset: %s value longer than the modulus dropped", name);
        return nullptr;
    }
    return bn;
}

hvDhKey *DhKey_fromset(fwset *set)
{
    if (!set)
        return nullptr;
    fwDhParams params(group_name(fwobj_get(set, "dhparams_id")), 0);
    if (!params.OK()) {
        DH_DEBUG("DhKey_fromset: unknown group");
        return nullptr;
    }
    OsslSecretBN y = set_value(set, "public", params.ModLen());
    OsslSecretBN x = set_value(set, "private", params.ModLen());
    // The key takes both numbers over.
    fwPKobjPtr<hvDhKey> key(new hvDhKey(params, y.release(), x.release()));
    if (!key->OK()) {
        DH_DEBUG("DhKey_fromset: no public value");
        return nullptr;
    }
    return key.release();
}

fwset *DhKey_toset(hvDhKey *key)
{
    return key && key->OK() ? key->ToSet() : nullptr;
}

int DhKey_genkey(hvDhKey *own, hvDhKey *peer, unsigned char *out, int len)
{
    if (!own || !peer) {
        DH_DEBUG("DhKey_genkey: null key");
        return -1;
    }
    return own->GenKey(peer, out, len);
}

const char *DhKey_gethash(hvDhKey *key)
{
    static char text[13];
    unsigned char hash[6];
    if (!key || key->GetHash(hash) != 0)
        return "Error";
    for (int i = 0; i < 6; ++i)
        snprintf(text + 2 * i, 3, "%02x", hash[i]);
    return text;
}

const unsigned char *DhKey_binaryhash_fromset(fwset *set)
{
    static unsigned char hash[6];
    fwPKobjPtr<hvDhKey> key(DhKey_fromset(set));
    int rc = key ? key->GetHash(hash) : -1;
    return rc == 0 ? hash : nullptr;
}

// The flat interface's release of a key: releasing is this call's whole job,
// so it drops the reference by hand.
void DhKey_destroy(hvDhKey *key)
{
    fwFreePubKey(key);
}
