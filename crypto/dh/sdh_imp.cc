// The hvSDH key's operations: shared secrets, the raw public value,
// lengths and the debug printout.
#include <cstring>

#include "base/debug/debug.h"
#include "crypto/dh/hvSDH.h"
#include "crypto/dh/internal/dh_debug.h"
#include "crypto/dh/internal/dh_math.h"
#include "crypto/pk/fwBN.h"

OsslSecretBN hvSDH_imp::MakeShared(const BIGNUM *peer)
{
    static const char who[] = "hvSDH_imp::MakeShared";
    if (!peer || !ok_ || !x_)
        return nullptr;
    if (!dh__peer_in_range(peer, p_.get())) {
        DH_DEBUG("%s: peer value outside [2, p - 2]", who);
        return nullptr;
    }
    // The secret is made in secure memory, and its owner clears it on every early return below.
    OsslSecretBN s(BN_secure_new());
    if (!s || !dh__power(s.get(), peer, x_.get(), p_.get())) {
        DH_DEBUG("%s: exponentiation failed", who);
        return nullptr;
    }
    // p - 1 is built on a copy; if the copy or the subtraction fails, minus_one stays false and
    // only 0 and 1 are refused.
    OsslPtr<BIGNUM> p_minus_1(BN_dup(p_.get()));
    bool minus_one = p_minus_1 && BN_sub_word(p_minus_1.get(), 1) && BN_cmp(s.get(), p_minus_1.get()) == 0;
    if (BN_is_zero(s.get()) || BN_is_one(s.get()) || minus_one) {
        if (minus_one)
            DH_DEBUG("%s: illegal shared secret : -1", who);
        else
            DH_DEBUG("%s: illegal shared secret :%d", who, BN_is_one(s.get()) ? 1 : 0);
        return nullptr;
    }
    return s;
}

int hvSDH_imp::Derive(fwPKop_type, const unsigned char *peer, int peerLen, unsigned char *out, int outLen)
{
    static const char who[] = "hvSDH_imp::Derive";
    // The key and the peer pointer are checked before the size query below, so a null out still
    // needs a valid key and peer value.
    if (!ok_ || peerLen < 0 || !peer) {
        DH_DEBUG("%s: no key or no peer value", who);
        return -1;
    }
    if (!out)
        return mod_len_;
    if (outLen < mod_len_) {
        DH_DEBUG("%s: output of %d bytes is below the modulus length %d", who, outLen, mod_len_);
        return -1;
    }
    // A value longer than the modulus is refused before it is read.
    if (peerLen > mod_len_) {
        DH_DEBUG("%s: peer value of %d bytes is longer than the modulus", who, peerLen);
        return -1;
    }
    OsslPtr<BIGNUM> y(BN_bin2bn(peer, peerLen, nullptr));
    OsslSecretBN s = MakeShared(y.get());
    if (!s)
        return -1;
    // The secret fills exactly the modulus length, left-padded with zeros, so a 2048-bit group
    // always writes 256 bytes.
    return dh__bn_to_padded(s.get(), out, mod_len_) ? mod_len_ : -1;
}

int hvSDH_imp::GetDHRawPublic(unsigned char *buf, int size)
{
    if (!ok_) {
        DH_DEBUG("hvSDH_imp::GetDHRawPublic: no key");
        return -1;
    }
    if (!buf)
        return mod_len_;
    if (size < mod_len_ || !dh__bn_to_padded(y_.get(), buf, mod_len_)) {
        DH_DEBUG("hvSDH_imp::GetDHRawPublic: %d bytes do not hold the public value", size);
        return -1;
    }
    return mod_len_;
}

int hvSDH_imp::Export(fwPK_Format format, void *dest, int size)
{
    // A null dest passes this check and reaches GetDHRawPublic as a length query; a non-null dest
    // needs at least one byte.
    if (!ok_ || (dest && size < 1)) {
        DH_DEBUG("%s: no key or no room", "hvSDH_imp::Export");
        return -1;
    }
    if (format == FW_PK_FORMAT_DH_PUBLIC)
        return GetDHRawPublic(static_cast<unsigned char *>(dest), size);
    DH_DEBUG("%s: Export type %d not supported", "hvSDH_imp::Export", static_cast<int>(format));
    return -1;
}

int hvSDH_imp::GetLen(fwPK_Len_Type type)
{
    if (!ok_) {
        DH_DEBUG("hvSDH_imp::GetLen: no key");
        return -1;
    }
    if (type == FW_PK_LEN_BITS)
        return mod_len_ * 8;
    DH_DEBUG("hvSDH_imp::GetLen length type %d not supported", static_cast<int>(type));
    return -1;
}

void hvSDH_imp::Herror()
{
    if (!herror__gate())
        return;
    if (!ok_) {
        DH_DEBUG("No key");
        return;
    }
    DH_DEBUG("DH Key (hvSDH_imp)");
    // Only the group and public value are printed; the private value x is never written out.
    fwBN_herror(p_.get(), "modulus");
    fwBN_herror(g_.get(), "generator");
    fwBN_herror(y_.get(), "public");
}
