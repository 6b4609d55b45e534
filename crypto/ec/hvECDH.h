// Elliptic-curve Diffie-Hellman for the IKE groups 19 (P-256) and 20
// (P-384): a small state machine with synchronous and asynchronous steps.
// Public values travel in the fixed-width IKE form X || Y, each coordinate
// big-endian and left-padded to the group's size. Every peer point is
// checked to lie on the curve.
#pragma once

#include <openssl/ec.h>
#include <openssl/err.h>

#include "base/util/hvBinBuf.h"
#include "crypto/pk/fwPubKey.h"
#include "crypto/util/ossl_owner.h"

// Error codes of the last failing step.
enum : int {
    ECDH_ERR_NONE = 0,
    ECDH_ERR_GROUP = 1,       // invalid group number
    ECDH_ERR_ALLOC = 2,       // allocation failure
    ECDH_ERR_NOT_INIT = 3,    // key generation asked before initialisation
    ECDH_ERR_STAGE = 5,       // step called in a stage that does not allow it
    ECDH_ERR_NO_PUBLIC = 6,   // the key pair has no public point
    ECDH_ERR_CONVERT = 7,     // conversion between numbers, points and bytes failed
    ECDH_ERR_NO_PEER = 9,     // derivation asked before a peer value was stored
    ECDH_ERR_SECRET_LEN = 10, // derivation gave a secret of the wrong length
    ECDH_ERR_NO_SECRET = 11,  // the secret asked before derivation
};

// Stages.
enum : int {
    ECDH_STAGE_INVALID = -1,
    ECDH_STAGE_INIT = 1,
    ECDH_STAGE_KEY = 2,
    ECDH_STAGE_PEER = 3,
    ECDH_STAGE_SECRET = 4,
};

class hvECDH {
public:
    // Group 19 or 20, or one of their names ("Group 19", "P-256",
    // "secp256r1", "Group 20", "P-384" ...); anything else gives an object at
    // the invalid stage.
    explicit hvECDH(unsigned int group);
    explicit hvECDH(const char *name);
    // A fixed key pair given as hexadecimal texts, at the key stage (for
    // known-answer checks).
    hvECDH(unsigned int group, const char *priv_hex, const char *x_hex, const char *y_hex);
    ~hvECDH();
    hvECDH(const hvECDH &) = delete;
    hvECDH &operator=(const hvECDH &) = delete;

    void initialize(unsigned int group);
    // A key pair (semi-ephemeral while reuse is on); 1 or 0.
    int generate();
    // generate from the event loop, then the callback with (opaque, 0, this,
    // 0, "") or (opaque, error code, null, 0, ""); 1, or 0 before
    // initialisation.
    int generateA(fwPubKeyCB cb, void *opaque);
    const EC_POINT *getPublic();
    // The own public value in the IKE form; its length (bits / 4), or 0.
    int getPublic4IKE(unsigned char *buf, unsigned int size);
    // Stores the peer's value in the IKE form; 1, or 0 when refused.
    int setPeerPublic(const unsigned char *value, unsigned int len);
    // setPeerPublic, then derive from the event loop and the callback with
    // (opaque, 0, secret, length, "") or (opaque, error code, null, 0, "").
    int deriveA(const unsigned char *value, unsigned int len, fwPubKeyCB cb, void *opaque);
    int derive();
    // Copies the secret (bits / 8 bytes); its length, or 0.
    int getShared(unsigned char *buf, unsigned int size);
    const BIGNUM *getPrivate();
    const EC_GROUP *getGroup();
    void get_cb_and_opaque(fwPubKeyCB *cb, void **opaque) const;

    int nid() const { return nid_; }
    int stage() const { return stage_; }
    int error() const { return error_; }
    unsigned int bits() const { return bits_; }
    bool semi_ephemeral() const { return semi_ephemeral_; }

private:
    void release_key();
    void release_secret();
    bool fail(int code);

    int nid_ = 0;
    int stage_ = ECDH_STAGE_INVALID;
    int error_ = ECDH_ERR_NONE;
    unsigned int bits_ = 0;
    hvBinBuf secret_; // sensitive: locked in RAM and wiped
    OsslPtr<EC_KEY> key_;
    OsslPtr<EC_POINT> peer_;
    fwPubKeyCB cb_ = nullptr;
    void *opaque_ = nullptr;
    hvBinBuf key_der_; // the key pair's ECPrivateKey DER for the offload daemon
    bool semi_ephemeral_ = false;
};

// The scheduled steps of generateA and deriveA; the argument is the object.
extern "C" void call_hvecdh_generate(void *ecdh);
extern "C" void call_hvecdh_derive(void *ecdh);

// Writes "ECerr: <%08x, %08x>" with the pointer and number. The TLS
// library's error header defines a macro of that name for its own old
// error calls, which would swallow this function; no source here uses it.
#undef ECerr
void ECerr(const void *where, unsigned int number);
