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
