// Making hvSDH keys: from a group with a new private key, or from values.
#include "base/util/secret_bytes.h"
#include "crypto/dh/dh_groups.h"
#include "crypto/dh/dh_precompute.h"
#include "crypto/dh/hvSDH.h"
#include "crypto/dh/internal/dh_debug.h"
#include "crypto/dh/internal/dh_math.h"
#include "crypto/rand/fwrand.h"

// Private keys shorter than this many bytes take the group's length.
enum { MIN_PRIVATE_BYTES = 16 };

void hvSDH_imp::clear()
{
    // Every field is reset, so a later failure leaves a key that reports not OK.
    x_.reset();
    y_.reset();
    p_.reset();
    g_.reset();
    mod_len_ = gen_len_ = 0;
    ok_ = false;
}

int hvSDH_imp::Initialize(const fwDhParams &group)
{
    clear();
    // On failure the key stays fully cleared.
    if (!group.OK() || group.ModLen() < 1 || group.GenLen() < 1)
        return -1;
    mod_len_ = group.ModLen();
    gen_len_ = group.GenLen();
    p_.reset(BN_bin2bn(group.Mod(), mod_len_, nullptr));
    g_.reset(BN_bin2bn(group.Gen(), gen_len_, nullptr));
    // ok_ is not set here; each constructor decides it after its own steps.
    return p_ && g_ ? 0 : -1;
}

// y = g^x mod p for the private bytes: with the group's precomputation
// when there is one, otherwise by exponentiation.
static bool make_public(BIGNUM *y, const BIGNUM *g, BIGNUM *x, const BIGNUM *p, const fwDhParams &group,
                        const hvSecret &priv)
{
    static const char who[] = "hvSDH_imp::hvSDH_imp";
    // The precomputation is looked up by group name and released by hvFreePC even when it was not
    // found or failed.
    hvDHPreCompute *pc = DHPreC_ByGroup(group.Name());
    bool ok = pc && pc->GenPub(y, priv.data(), static_cast<int>(priv.size()));
    hvFreePC(pc);
    if (ok) {
        DH_DEBUG("%s: New DH public key was created with the pre computation", who);
        return true;
    }
    DH_DEBUG("%s: Cannot find DH pre computation for group - %s. Will compute without pre computation.", who,
             group.Name());
    // The fallback uses x, made from the same random bytes as priv, so both ways give the same y.
    return dh__power(y, g, x, p);
}

hvSDH_imp::hvSDH_imp(const fwDhParams &group, int priv_bits)
{
    static const char who[] = "hvSDH_imp::hvSDH_imp";
    if (Initialize(group) != 0) {
        DH_DEBUG("%s: cannot take the group's values", who);
        return;
    }
    // Example: 256 bits gives 32 bytes and is kept; 100 bits gives 13 bytes, below the 16-byte
    // floor, so the group's length is used; a negative count or one longer than the modulus also
    // takes the group's length.
    int bytes = dh_bits_to_bytes(priv_bits);
    if (priv_bits < 0 || bytes < MIN_PRIVATE_BYTES || bytes > mod_len_)
        bytes = group.PrivBytes();
    // The group's length is checked again, since it may itself be 0 or longer than the modulus.
    if (bytes < 1 || bytes > mod_len_) {
        DH_DEBUG("%s: group %s has no usable private-key length (%d bytes)", who, group.Name(), bytes);
        return;
    }
    hvSecret priv(static_cast<size_t>(bytes));
    x_.reset(BN_secure_new());
    y_.reset(BN_new());
    // Each step runs only if the previous one succeeded; x is loaded from priv before the public
    // value is made from both.
    bool ok = x_ && y_ && fwrand_gen(priv.data(), bytes) == 0 && BN_bin2bn(priv.data(), bytes, x_.get()) &&
              make_public(y_.get(), g_.get(), x_.get(), p_.get(), group, priv);
    // The random bytes are wiped whether or not the key pair was made.
    priv.clear();
    if (!ok) {
        DH_DEBUG("%s: cannot make a key pair in group %s", who, group.Name());
        return;
    }
    // Only a fully made key pair turns OK.
    ok_ = true;
}

hvSDH_imp::hvSDH_imp(const fwDhParams &group, BIGNUM *y, BIGNUM *x)
{
    bool initialized = Initialize(group) == 0;
    y_.reset(y);
    x_.reset(x);
    // y is required, but x may be null, so a public-only key can still be OK.
    ok_ = initialized && y_;
}

hvSDH_imp::~hvSDH_imp() = default;
