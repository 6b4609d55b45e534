// The key handle and the flat entry points: each forwards to the
// implementation.
#include "crypto/pk/fwPubKey.h"

// When vc() returns null, each forwarder returns a fixed fallback instead of calling through: -1
// for algorithm, GetLen and Remove, 0 for OK, Flags and IdLen, FW_PK_NO_KEY for the operations and
// Export, null for ID and "fwPubKey" for ClassName.
int fwPubKey::algorithm()
{
    return vc() ? vc()->algorithm() : -1;
}

int fwPubKey::OK()
{
    return vc() ? vc()->OK() : 0;
}

int fwPubKey::Flags()
{
    return vc() ? vc()->Flags() : 0;
}

// The key kind's override runs; where it has none, the default in pubkey_base.cc answers
// FW_PK_UNSUPPORTED, which callers must tell apart from FW_PK_NO_KEY.
int fwPubKey::Encrypt(fwPKop_type mode, const unsigned char *in, int inLen, unsigned char *out, int outLen)
{
    return vc() ? vc()->Encrypt(mode, in, inLen, out, outLen) : FW_PK_NO_KEY;
}

int fwPubKey::Decrypt(fwPKop_type mode, const unsigned char *in, int inLen, unsigned char *out, int outLen)
{
    return vc() ? vc()->Decrypt(mode, in, inLen, out, outLen) : FW_PK_NO_KEY;
}

int fwPubKey::Sign(fwPKop_type mode, fw_md_type md, const unsigned char *in, int inLen, unsigned char *out,
                   int outLen)
{
    return vc() ? vc()->Sign(mode, md, in, inLen, out, outLen) : FW_PK_NO_KEY;
}

int fwPubKey::SignSetup()
{
    return vc() ? vc()->SignSetup() : FW_PK_NO_KEY;
}

int fwPubKey::Verify(fwPKop_type mode, fw_md_type md, const unsigned char *data, int dataLen,
                     const unsigned char *sig, int sigLen)
{
    return vc() ? vc()->Verify(mode, md, data, dataLen, sig, sigLen) : FW_PK_NO_KEY;
}

// Only EncryptA and VerifyA forward to the implementation; the handle's SignA, DecryptA and
// DeriveA start key tasks instead.
int fwPubKey::EncryptA(fwPKop_type mode, const unsigned char *in, int inLen, unsigned char *out, int outLen,
                       fwPubKeyCB cb, void *opaque, fwd_env *env)
{
    return vc() ? vc()->EncryptA(mode, in, inLen, out, outLen, cb, opaque, env) : FW_PK_NO_KEY;
}

int fwPubKey::VerifyA(fwPKop_type mode, fw_md_type md, const unsigned char *data, int dataLen,
                      const unsigned char *sig, int sigLen, fwPubKeyCB cb, void *opaque, fwd_env *env)
{
    return vc() ? vc()->VerifyA(mode, md, data, dataLen, sig, sigLen, cb, opaque, env) : FW_PK_NO_KEY;
}

int fwPubKey::Derive(fwPKop_type mode, const unsigned char *peer, int peerLen, unsigned char *out, int outLen)
{
    return vc() ? vc()->Derive(mode, peer, peerLen, out, outLen) : FW_PK_NO_KEY;
}

// fwPubKey_Equal calls this first with a null dest and size 0 to learn the length, then again with
// a buffer of that size.
int fwPubKey::Export(fwPK_Format format, void *dest, int size)
{
    return vc() ? vc()->Export(format, dest, size) : FW_PK_NO_KEY;
}

int fwPubKey::GetLen(fwPK_Len_Type type)
{
    return vc() ? vc()->GetLen(type) : -1;
}

const unsigned char *fwPubKey::ID()
{
    return vc() ? vc()->ID() : nullptr;
}

int fwPubKey::IdLen()
{
    return vc() ? vc()->IdLen() : 0;
}

int fwPubKey::Remove()
{
    return vc() ? vc()->Remove() : -1;
}

const char *fwPubKey::ClassName()
{
    return vc() ? vc()->ClassName() : "fwPubKey";
}

// With no key, Herror does nothing, not even a debug line.
void fwPubKey::Herror()
{
    if (vc())
        vc()->Herror();
}

// Adds one reference through fwSavePKobj; a null key is ignored, and each call needs a matching
// fwFreePubKey.
void fwSavePubKey(fwPubKey *key)
{
    fwSavePKobj(key);
}

// The keys' named release: releasing is its job, so it drops the reference
// by hand, through the counted objects' own release.
void fwFreePubKey(fwPubKey *key)
{
    fwFreePKobj(key);
}

// The flat entry points guard only the handle pointer; a handle without a key still answers
// FW_PK_NO_KEY through the member it calls.
int fwPubKey_Sign(fwPubKey *key, fwPKop_type mode, fw_md_type md, const unsigned char *in, int inLen,
                  unsigned char *out, int outLen)
{
    return key ? key->Sign(mode, md, in, inLen, out, outLen) : FW_PK_NO_KEY;
}

int fwPubKey_Decrypt(fwPubKey *key, fwPKop_type mode, const unsigned char *in, int inLen, unsigned char *out,
                     int outLen)
{
    return key ? key->Decrypt(mode, in, inLen, out, outLen) : FW_PK_NO_KEY;
}

int fwPubKey_Verify(fwPubKey *key, fwPKop_type mode, fw_md_type md, const unsigned char *data, int dataLen,
                    const unsigned char *sig, int sigLen)
{
    return key ? key->Verify(mode, md, data, dataLen, sig, sigLen) : FW_PK_NO_KEY;
}

int fwPubKey_Derive(fwPubKey *key, fwPKop_type mode, const unsigned char *peer, int peerLen,
                    unsigned char *out, int outLen)
{
    return key ? key->Derive(mode, peer, peerLen, out, outLen) : FW_PK_NO_KEY;
}

int fwPubKey_Export(fwPubKey *key, fwPK_Format format, void *dest, int size)
{
    return key ? key->Export(format, dest, size) : FW_PK_NO_KEY;
}
