// The client of the public-key offload daemon: RSA operations may be handed
// to a separate process. Every failure is soft: the caller then computes
// the result itself.
#pragma once

// 1 when operations may be offered to the daemon now, else 0. The first
// call decides for the life of the process whether a daemon is possible at
// all: not in FIPS mode, only on x86_64, only when "bin/zodar" is in the
// shared product tree and "conf/viru_disable" is not in the product's; then
// VIRU_FORCE=1 in the environment enables usage.
int viru_should_use();
// Set and clear usage; a daemon that is not possible stays unused.
void viru_enable_usage();
void viru_stop_usage();
// Closes the calling thread's client: its connection, socket name and
// daemon (killed and reaped). A new daemon is started no sooner than 15 s
// later. caller names the step for the log.
void viru_close(const char *caller);

// RSA operations by number.
enum viru_op_t : int {
    VIRU_RSA_PRIVATE_DECRYPT = 0,
    VIRU_RSA_PRIVATE_ENCRYPT = 1,
    VIRU_RSA_PUBLIC_DECRYPT = 2,
    VIRU_RSA_PUBLIC_ENCRYPT = 3,
};

// Hands one RSA operation with the key's PKCS#1 DER (private form for
// operations 0 and 1) to the daemon. 0 when the daemon answered, with its
// result (an output length or a negative value) in *result and the output
// in out; -1 when the operation was not done.
int viru_rsa_op(int in_len, const unsigned char *in, int out_cap, unsigned char *out, int key_len,
                const unsigned char *key, int op, int *result);

// Hands an ECDSA signature (sign) or its check (verify) with the key's
// ECPrivateKey DER or public point octets and its curve number to the
// daemon. 0 when the daemon answered, with its result in *result (sign: 1
// success; verify: 1 valid, 0 invalid, -1 error) and for signing the
// signature and its length in *out_len; -1 when the operation was not done.
int viru_ecdsa_sign(int in_len, const unsigned char *in, int out_cap, unsigned char *out, int *out_len,
                    int key_len, const unsigned char *key, int nid, int *result);
int viru_ecdsa_verify(int in_len, const unsigned char *in, int sig_len, const unsigned char *sig, int key_len,
                      const unsigned char *key, int nid, int *result);
// Hands an ECDH derivation with the key's ECPrivateKey DER, its curve
// number and the peer point octets to the daemon. 0 when the daemon
// answered, with the secret's length (or a negative value) in *result;
// -1 when the operation was not done.
int viru_ecdh_compute_key(int out_cap, unsigned char *out, int peer_len, const unsigned char *peer,
                          int key_len, const unsigned char *key, int nid, int *result);
