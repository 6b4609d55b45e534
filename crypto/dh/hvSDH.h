// The library's software Diffie-Hellman keys over the named groups:
// hvSDH, a key kind of the public-key model that makes key pairs (fast when
// the group has a precomputation) and derives shared secrets, and hvDhKey,
// which adds the group name, the attribute-set form, a short key hash and
// the shared-secret function of the flat DhKey_ interface.
#pragma once

#include <openssl/bn.h>

#include <string>

#include "crypto/pk/fwPubKey.h"
#include "crypto/util/ossl_owner.h"

class fwDhParams;
struct fwset;

class hvSDH_imp : public fwPubKey_imp_vc {
public:
    // A new key pair in the group: private keys of (priv_bits + 7) / 8
    // bytes, or of the group's length when that is below 16 bytes or longer
    // than the modulus.
    hvSDH_imp(const fwDhParams &group, int priv_bits);
    // A key of given values, which it takes over (x may be null); OK when
    // the group is and y is present.
    hvSDH_imp(const fwDhParams &group, BIGNUM *y, BIGNUM *x);
    ~hvSDH_imp() override;

    int algorithm() override { return FW_PK_ALG_DH; }
    int OK() override { return ok_; }
    int Flags() override { return 0x521; }
    // The shared secret peer^x mod p, big-endian and left-padded to the
    // modulus length (the mode is ignored); the modulus length, or -1.
    int Derive(fwPKop_type mode, const unsigned char *peer, int peerLen, unsigned char *out,
               int outLen) override;
    // Only FW_PK_FORMAT_DH_PUBLIC (GetDHRawPublic); -1 otherwise.
    int Export(fwPK_Format format, void *dest, int size) override;
    // Only FW_PK_LEN_BITS: the modulus bytes times 8; -1 otherwise.
    int GetLen(fwPK_Len_Type type) override;
    const char *ClassName() override { return "hvSDH_imp"; }
    void Herror() override;

    virtual const BIGNUM *Private() { return x_.get(); }
    virtual const BIGNUM *Public() { return y_.get(); }
    virtual int ModLen() { return mod_len_; }

    // Clears the key and takes the group's modulus and generator; 0 or -1.
    int Initialize(const fwDhParams &group);
    // A new number peer^x mod p, cleared when its owner lets go of it; null
    // when the key cannot derive, the peer value lies outside [2, p - 2], or
    // the secret is 0, 1 or p - 1.
    OsslSecretBN MakeShared(const BIGNUM *peer);
    // y big-endian, left-padded to the modulus length; the modulus length
    // (also for a null buffer), or -1.
    int GetDHRawPublic(unsigned char *buf, int size);

    const BIGNUM *Modulus() const { return p_.get(); }

private:
    void clear();

    OsslSecretBN x_;
    OsslPtr<BIGNUM> y_;
    OsslPtr<BIGNUM> p_;
    OsslPtr<BIGNUM> g_;
    int mod_len_ = 0;
    int gen_len_ = 0;
    bool ok_ = false;
};

class hvSDH : public fwPubKey {
public:
    hvSDH(const fwDhParams &group, int priv_bits) : fwPubKey(new hvSDH_imp(group, priv_bits)) {}
    explicit hvSDH(hvSDH_imp *imp) : fwPubKey(imp) {}

    const BIGNUM *Public() { return sdh()->Public(); }
    const BIGNUM *Private() { return sdh()->Private(); }
    int ModLen() { return sdh()->ModLen(); }
    const BIGNUM *Modulus() { return sdh()->Modulus(); }
    int GetDHRawPublic(unsigned char *buf, int size) { return sdh()->GetDHRawPublic(buf, size); }
    OsslSecretBN MakeShared(const BIGNUM *peer) { return sdh()->MakeShared(peer); }

protected:
    hvSDH_imp *sdh() const { return static_cast<hvSDH_imp *>(imp_); }
};

class hvDhKey_imp : public hvSDH_imp {
public:
    hvDhKey_imp(const fwDhParams &group, int priv_bits);
    hvDhKey_imp(const fwDhParams &group, BIGNUM *y, BIGNUM *x);

    const char *Group() const { return group_.c_str(); }
    // The shared secret with the peer key, least significant byte first:
    // min(len, modulus length) bytes, or -1.
    int GenKey(hvDhKey_imp *peer, unsigned char *out, int len);
    // The 6-byte key hash; 0 or -1.
    int GetHash(unsigned char out[6]);
    // The set form; null for a key that is not OK.
    fwset *ToSet();

private:
    std::string group_;
};

class hvDhKey : public hvSDH {
public:
    hvDhKey(const fwDhParams &group, int priv_bits) : hvSDH(new hvDhKey_imp(group, priv_bits)) {}
    hvDhKey(const fwDhParams &group, BIGNUM *y, BIGNUM *x) : hvSDH(new hvDhKey_imp(group, y, x)) {}

    int GenKey(hvDhKey *peer, unsigned char *out, int len);
    int GetHash(unsigned char out[6]);
    fwset *ToSet() { return dhkey()->ToSet(); }
    const char *Group() { return dhkey()->Group(); }

private:
    hvDhKey_imp *dhkey() const { return static_cast<hvDhKey_imp *>(imp_); }
};

// The routine that makes new DH keys for the key tasks: (context, group,
// private-key bits) to a new key handle, the caller's, or null.
using fwNewDHKey_func = fwPubKey *(*)(void *context, const fwDhParams &group, int priv_bits);

// A new key in the named group (0 bits: the group's default) from the
// installed routine, or null. The default routine gives an hvSDH key, or
// null when the key is not OK.
fwPubKey *fwNewDHKey(const char *group, int priv_bits);
// Installs a routine; null puts the default back and clears the context.
void fwSetNewDHKey_func(fwNewDHKey_func func, void *context);
// True while the default routine is installed.
bool fwIsSW_DH();

// New numbers of a named group's modulus and generator, the caller's to
// free; 0, or -1 for null outputs or an unknown group.
int get_dhparams_2BN(const char *group, BIGNUM **mod, BIGNUM **gen);
