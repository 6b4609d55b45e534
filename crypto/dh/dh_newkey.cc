// The replaceable routine that makes new DH keys, and the numbers of a
// named group.
#include "crypto/dh/dh_groups.h"
#include "crypto/dh/hvSDH.h"
#include "crypto/dh/internal/dh_debug.h"
#include "crypto/util/ossl_owner.h"

// The default routine. Installed as a hook, it keeps the routine type's raw
// return: a new reference to an OK key, or null.
static fwPubKey *default_new_key(void *, const fwDhParams &group, int priv_bits)
{
    fwPKobjPtr<hvSDH> key(new hvSDH(group, priv_bits));
    if (!key->OK()) {
        // A key that is not OK is of no use to any caller.
        DH_DEBUG("fwNewDHKey: cannot make a key in group %s", group.Name());
        return nullptr;
    }
    return key.release();
}

static fwNewDHKey_func new_key_func = default_new_key;
static void *new_key_context;

fwPubKey *fwNewDHKey(const char *group, int priv_bits)
{
    fwDhParams params(group, priv_bits);
    if (!params.OK()) {
        DH_DEBUG("fwNewDHKey_ext: error getting params");
        return nullptr;
    }
    return new_key_func(new_key_context, params, params.PrivBits());
}

void fwSetNewDHKey_func(fwNewDHKey_func func, void *context)
{
    new_key_func = func ? func : default_new_key;
    new_key_context = func ? context : nullptr;
}

bool fwIsSW_DH()
{
    return new_key_func == default_new_key;
}

int get_dhparams_2BN(const char *group, BIGNUM **mod, BIGNUM **gen)
{
    if (!mod || !gen) {
        DH_DEBUG("get_dhparams_2BN: no place for the numbers");
        return -1;
    }
    fwDhParams params(group, 0);
    if (!params.OK()) {
        DH_DEBUG("get_dhparams_2BN: unknown group %s", group ? group : "(null)");
        return -1;
    }
    OsslPtr<BIGNUM> mod_bn(BN_bin2bn(params.Mod(), params.ModLen(), nullptr));
    OsslPtr<BIGNUM> gen_bn(BN_bin2bn(params.Gen(), params.GenLen(), nullptr));
    if (!mod_bn || !gen_bn) {
        *mod = *gen = nullptr;
        DH_DEBUG("get_dhparams_2BN: cannot convert the numbers of group %s", group);
        return -1;
    }
    *mod = mod_bn.release();
    *gen = gen_bn.release();
    return 0;
}
