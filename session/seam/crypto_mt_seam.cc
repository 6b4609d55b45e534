// Stand-in of the cryptography's thread set-up. The TLS library in use
// (OpenSSL 3) locks itself, and the library's own crypto locks come with the
// crypto layer, so there is nothing to make or release yet.
#include "session/seam/prng_seam.h"

int hvcrypto_init_mt()
{
    return 0;
}

void hvcrypto_close_mt() {}
