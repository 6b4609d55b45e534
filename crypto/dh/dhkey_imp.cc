// hvDhKey: the DH key with a group name, its hash, set form and the shared
// secret of the flat interface.
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/set/fwobj.h"
#include "base/util/secret_bytes.h"
#include "crypto/dh/dh_groups.h"
#include "crypto/dh/hvSDH.h"
#include "crypto/dh/internal/dh_debug.h"
#include "crypto/dh/internal/dh_math.h"
#include "crypto/pk/fwBN.h"
#include "crypto/util/ossl_owner.h"

// The group name is copied so that ToSet can write it back later; the base constructor makes the
// key pair and decides OK.
hvDhKey_imp::hvDhKey_imp(const fwDhParams &group, int priv_bits)
    : hvSDH_imp(group, priv_bits), group_(group.Name())
{}

// Like the base constructor, this takes over y and x even when the group is not OK, so the caller
// must not free them afterwards.
hvDhKey_imp::hvDhKey_imp(const fwDhParams &group, BIGNUM *y, BIGNUM *x)
    : hvSDH_imp(group, y, x), group_(group.Name())
{}

int hvDhKey_imp::GenKey(hvDhKey_imp *peer, unsigned char *out, int len)
{
    static const char who[] = "hvDhKey_imp::GenKey";
    if (!OK() || !peer || !peer->OK()) {
        DH_DEBUG("%s Error in keys", who);
        return -1;
    }
    // Whichever key holds a private value computes the secret.
    hvDhKey_imp *own = this;
    // If this key is public-only and the peer holds a private value, the roles swap so the secret
    // can still be computed; if neither has one, own->Private() is null and s stays null.
    if (!Private() && peer->Private())
        std::swap(own, peer);
    OsslSecretBN s = own->Private() ? own->MakeShared(peer->Public()) : nullptr;
    if (!s) {
        DH_DEBUG("%s Error computing shared secret", who);
        return -1;
    }
    // The output length comes from this key's modulus, even when the swapped peer computed the
    // secret.
    int mod_len = ModLen();
    hvSecret secret(static_cast<size_t>(mod_len));
    bool ok = dh__bn_to_padded(s.get(), secret.data(), mod_len);
    s.reset();
    int count = std::min(len, mod_len);
    if (ok && count > 0) {
        // The big-endian, padded secret is reversed so that out begins with the least significant
        // byte; with a 256-byte modulus and len 32, out gets the 32 lowest-order bytes.
        std::reverse(secret.data(), secret.data() + secret.size());
        memcpy(out, secret.data(), static_cast<size_t>(count));
    }
    // The secret copy is wiped on every path before returning; a negative len gives count below 0
    // and reaches the -1 below without writing anything.
    secret.clear();
    if (!ok || count < 0 || (count > 0 && !out)) {
        DH_DEBUG("%s Error computing shared secret", who);
        return -1;
    }
    return count;
}

int hvDhKey_imp::GetHash(unsigned char out[6])
{
    if (!OK()) {
        DH_DEBUG("hvDhKey_imp::GetHash - Error in key");
        return -1;
    }
    std::vector<unsigned char> y(static_cast<size_t>(ModLen()));
    if (!dh__bn_to_padded(Public(), y.data(), ModLen())) {
        DH_DEBUG("hvDhKey_imp::GetHash - Error in key");
        return -1;
    }
    // Bytes are folded least significant first: byte j is XORed into out[j % 6], so with a
    // 128-byte modulus out[0] and out[1] each take 22 bytes and the other four take 21.
    std::reverse(y.begin(), y.end());
    memset(out, 0, 6);
    for (size_t j = 0; j < y.size(); ++j)
        out[j % 6] ^= y[j];
    return 0;
}

fwset *hvDhKey_imp::ToSet()
{
    if (!OK() || group_.empty()) {
        DH_DEBUG("hvDhKey_imp::ToSet: no key or no group");
        return nullptr;
    }
    fwset *set = fwobj_new("");
    if (!set)
        return nullptr;
    // The private value is stored only when there is one, so a public-only key gives a set holding
    // just "public"; any failed store destroys the whole set.
    if ((Private() && fwBN2SetValue(set, "private", Private()) != 0) ||
        fwBN2SetValue(set, "public", Public()) != 0) {
        fwobj_destroy(set);
        DH_DEBUG("hvDhKey_imp::ToSet: cannot store the values");
        return nullptr;
    }
    // The library's own group is the default and is written as such.
    fwobj_put(set, "dhparams_id", group_ == "rvq512" ? "" : group_.c_str());
    return set;
}

int hvDhKey::GenKey(hvDhKey *peer, unsigned char *out, int len)
{
    if (!OK() || !peer || !peer->OK()) {
        DH_DEBUG("hvDhKey::GenKey Error in keys");
        return -1;
    }
    // Both handles are checked before forwarding, so the implementation's own null-peer check is a
    // second guard.
    return dhkey()->GenKey(peer->dhkey(), out, len);
}

int hvDhKey::GetHash(unsigned char out[6])
{
    if (!OK()) {
        DH_DEBUG("hvDhKey::GetHash - Error in key");
        return -1;
    }
    return dhkey()->GetHash(out);
}
