// The client of the public-key offload daemon: RSA operations may be handed
// to a separate process. Every failure is soft: the caller then computes
// the result itself.
#pragma once

// 1 when operations may be offered to the daemon now, else 0.
int viru_should_use();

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
