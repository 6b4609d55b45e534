// The public-key interface over the key objects: one abstract key (RSA, DH
// or ECDSA) with its operations, forms, capability bits and result codes.
// Each kind overrides what it can do; the rest answers "not supported".
#pragma once

#include "crypto/md/hv_md.h"
#include "crypto/pk/fwPKobj.h"

struct fwd_env;

// Export and import forms.
enum fwPK_Format : int {
    // An attribute set. On export the destination points to an fwset pointer
    // and the size must be FW_PK_SET_FORM_SIZE; on import the data is the
    // fwset itself and the length must be FW_PK_SET_FORM_SIZE.
    FW_PK_FORMAT_SET = 0,
    FW_PK_FORMAT_PUBLIC_DER = 1,  // RSA: PKCS#1 RSAPublicKey; ECDSA: the EC point
    FW_PK_FORMAT_PRIVATE_DER = 2, // RSA: PKCS#1 RSAPrivateKey; ECDSA: ECPrivateKey
    FW_PK_FORMAT_DH_PUBLIC = 3,   // the DH public value, big-endian
};

// The size that marks the set form. The form was fixed when a pointer had
// four bytes, and callers still pass 4 whatever the pointer size.
enum : int { FW_PK_SET_FORM_SIZE = 4 };

// Lengths GetLen answers; any other type, or one a kind does not know, -1.
enum fwPK_Len_Type : int {
    FW_PK_LEN_BITS = 0,    // key size in bits
    FW_PK_LEN_BLOCK = 1,   // bytes of a signature or block
    FW_PK_LEN_MODULUS = 2, // bytes of the modulus (RSA only)
};

// Operation modes of Sign and Verify; encryption ignores the mode.
enum fwPKop_type : int {
    FW_PKOP_DIGEST = 0,        // the input is a digest, wrapped into its DigestInfo first
    FW_PKOP_RAW = 1,           // the input is used as it is
    FW_PKOP_DIGEST_2 = 2,      // as FW_PKOP_DIGEST
    FW_PKOP_RAW_OR_DIGEST = 3, // signs raw; verifies a raw match or a DigestInfo match
};

// What algorithm answers.
enum : int { FW_PK_ALG_RSA = 0, FW_PK_ALG_DH = 1, FW_PK_ALG_ECDSA = 3 };

// Capability bits of Flags; the other bits are carried as each kind sets them.
enum : int {
    FW_PK_FLAG_PRIVATE = 0x1, // the private part is present
    FW_PK_FLAG_ENCRYPT = 0x2, // with FW_PK_FLAG_DECRYPT: encrypts and decrypts
    FW_PK_FLAG_DECRYPT = 0x4,
    FW_PK_FLAG_SIGN = 0x8, // the key can sign
};

// Results of key operations: 0 or more is success (a length, or 0).
enum : int {
    FW_PK_BAD = -100,             // the signature does not verify, or decryption failed
    FW_PK_FAILED = -1000,         // the operation failed
    FW_PK_UNSUPPORTED = -1001,    // not supported by this key
    FW_PK_NO_KEY = -1002,         // no usable key
    FW_PK_BAD_ARG = -1003,        // bad argument or encoding failure
    FW_PK_LEN_MISMATCH = -1004,   // signature size differs, or the result does not fit
    FW_PK_SHORT_OUTPUT = -1005,   // destination too small
    FW_PK_NO_DIGEST_INFO = -1006, // the digest could not be wrapped
};

// Completion of an asynchronous operation: (opaque, result code, result,
// result length, message text or null).
using fwPubKeyCB = void (*)(void *opaque, int rc, void *result, int result_len, const char *message);

class fwPubKey_imp_vc : public fwPKobj_imp {
public:
    virtual int algorithm() = 0;
    virtual int OK() = 0;
    virtual int Flags() = 0;
    virtual int Encrypt(fwPKop_type mode, const unsigned char *in, int inLen, unsigned char *out, int outLen);
    virtual int Decrypt(fwPKop_type mode, const unsigned char *in, int inLen, unsigned char *out, int outLen);
    virtual int Sign(fwPKop_type mode, fw_md_type md, const unsigned char *in, int inLen, unsigned char *out,
                     int outLen);
    virtual int SignSetup();
    virtual int Verify(fwPKop_type mode, fw_md_type md, const unsigned char *data, int dataLen,
                       const unsigned char *sig, int sigLen);
    // Run the synchronous operation at once, then report -1 from the event
    // loop: a kind that does the work asynchronously overrides them.
    virtual int EncryptA(fwPKop_type mode, const unsigned char *in, int inLen, unsigned char *out, int outLen,
                         fwPubKeyCB cb, void *opaque, fwd_env *env);
    virtual int DecryptA(fwPKop_type mode, const unsigned char *in, int inLen, unsigned char *out, int outLen,
                         fwPubKeyCB cb, void *opaque, fwd_env *env);
    virtual int SignA(fwPKop_type mode, fw_md_type md, const unsigned char *in, int inLen, fwPubKeyCB cb,
                      void *opaque, fwd_env *env);
    virtual int VerifyA(fwPKop_type mode, fw_md_type md, const unsigned char *data, int dataLen,
                        const unsigned char *sig, int sigLen, fwPubKeyCB cb, void *opaque, fwd_env *env);
    virtual int DeriveA(fwPKop_type mode, const unsigned char *peer, int peerLen, fwPubKeyCB cb, void *opaque,
                        fwd_env *env);
    virtual int Derive(fwPKop_type mode, const unsigned char *peer, int peerLen, unsigned char *out,
                       int outLen);
    virtual int Export(fwPK_Format format, void *dest, int size);
    virtual int GetLen(fwPK_Len_Type type);
    virtual const unsigned char *ID();
    virtual int IdLen();
    virtual int Remove();
    virtual const char *ClassName() = 0;
    virtual void Herror();
};

// The handle of a key; the kinds' handles derive from it and add nothing.
class fwPubKey : public fwPKobj {
public:
    explicit fwPubKey(fwPubKey_imp_vc *imp) : fwPKobj(imp) {}

    // Each forwards to the implementation; a handle without one is not OK
    // and answers FW_PK_NO_KEY (algorithm and Flags: -1 and 0).
    int algorithm();
    int OK();
    int Flags();
    int Encrypt(fwPKop_type mode, const unsigned char *in, int inLen, unsigned char *out, int outLen);
    int Decrypt(fwPKop_type mode, const unsigned char *in, int inLen, unsigned char *out, int outLen);
    int Sign(fwPKop_type mode, fw_md_type md, const unsigned char *in, int inLen, unsigned char *out,
             int outLen);
    int SignSetup();
    int Verify(fwPKop_type mode, fw_md_type md, const unsigned char *data, int dataLen,
               const unsigned char *sig, int sigLen);
    int EncryptA(fwPKop_type mode, const unsigned char *in, int inLen, unsigned char *out, int outLen,
                 fwPubKeyCB cb, void *opaque, fwd_env *env);
    int VerifyA(fwPKop_type mode, fw_md_type md, const unsigned char *data, int dataLen,
                const unsigned char *sig, int sigLen, fwPubKeyCB cb, void *opaque, fwd_env *env);
    // These three start key tasks instead of forwarding: 1 once the task is
    // queued, then the callback hears (opaque, code, result, length, text)
    // on the event loop's thread. The result is lent to the callback: a
    // signature or shared secret is wiped and freed after it returns. The
    // environment is not used. DecryptA writes into out, which must stay
    // valid until the callback has run.
    int SignA(fwPKop_type mode, fw_md_type md, const unsigned char *in, int inLen, fwPubKeyCB cb,
              void *opaque, fwd_env *env);
    int DecryptA(fwPKop_type mode, const unsigned char *in, int inLen, unsigned char *out, int outLen,
                 fwPubKeyCB cb, void *opaque, fwd_env *env);
    int DeriveA(fwPKop_type mode, const unsigned char *peer, int peerLen, fwPubKeyCB cb, void *opaque,
                fwd_env *env);
    int Derive(fwPKop_type mode, const unsigned char *peer, int peerLen, unsigned char *out, int outLen);
    int Export(fwPK_Format format, void *dest, int size);
    int GetLen(fwPK_Len_Type type);
    const unsigned char *ID();
    int IdLen();
    int Remove();
    const char *ClassName();
    void Herror();

private:
    fwPubKey_imp_vc *vc() const { return static_cast<fwPubKey_imp_vc *>(imp_); }
};

void fwSavePubKey(fwPubKey *key);
void fwFreePubKey(fwPubKey *key);

// The flat entry points: FW_PK_NO_KEY for a null key, else the handle's
// operation.
int fwPubKey_Sign(fwPubKey *key, fwPKop_type mode, fw_md_type md, const unsigned char *in, int inLen,
                  unsigned char *out, int outLen);
int fwPubKey_Decrypt(fwPubKey *key, fwPKop_type mode, const unsigned char *in, int inLen, unsigned char *out,
                     int outLen);
int fwPubKey_Verify(fwPubKey *key, fwPKop_type mode, fw_md_type md, const unsigned char *data, int dataLen,
                    const unsigned char *sig, int sigLen);
int fwPubKey_Derive(fwPubKey *key, fwPKop_type mode, const unsigned char *peer, int peerLen,
                    unsigned char *out, int outLen);
int fwPubKey_Export(fwPubKey *key, fwPK_Format format, void *dest, int size);

// Starts making a new DH key of the named group (0 bits: the group's
// default) as a key task; the callback receives the key and owns it.
int fwPubKey_NewDH(const char *group, int priv_bits, fwPubKeyCB cb, void *opaque, fwd_env *env);

class TaskData;
// The completion of the starters' tasks: calls the callback held in the
// record, then frees the record, the lent result and the task data.
void fwPubKeyCallCB(TaskData *task, void *record, void *result, int result_len);

// 1 when both keys export the same public DER, else 0.
int fwPubKey_Equal(fwPubKey *a, fwPubKey *b);
