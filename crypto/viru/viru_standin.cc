// Until the offload client is built, the daemon is never used: every
// operation is computed in this process.
#include "crypto/viru/viru.h"

int viru_should_use()
{
    return 0;
}

int viru_rsa_op(int, const unsigned char *, int, unsigned char *, int, const unsigned char *, int, int *)
{
    return -1;
}

int viru_ecdsa_sign(int, const unsigned char *, int, unsigned char *, int *, int, const unsigned char *, int,
                    int *)
{
    return -1;
}

int viru_ecdsa_verify(int, const unsigned char *, int, const unsigned char *, int, const unsigned char *, int,
                      int *)
{
    return -1;
}

int viru_ecdh_compute_key(int, unsigned char *, int, const unsigned char *, int, const unsigned char *, int,
                          int *)
{
    return -1;
}
