// The TLS library's random method over the library's generator. The
// method interface is deprecated in OpenSSL 3 but is still the one way to
// make every random byte of the TLS library (RAND_bytes, key generation)
// come from here.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/rand.h>

#include <mutex>

#include "crypto/rand/fwrand.h"
#include "crypto/rand/internal/rand_lock.h"
#include "crypto/rand/internal/rand_test_seam.h"
#include "crypto/rand/internal/rand_thread.h"

static int ssl_seed(const void *buf, int num)
{
    fwrand_seed(buf, num);
    return 1;
}

// The estimate of the caller is not used: such bytes get the credit of any
// caller's bytes.
static int ssl_add(const void *buf, int num, double)
{
    fwrand_seed(buf, num);
    return 1;
}

static void ssl_cleanup() {}

static int ssl_status()
{
    return rand__thread().ready ? 1 : 0;
}

static RAND_METHOD method = {ssl_seed, hvprng_ssl_rand_gen, ssl_cleanup,
                             ssl_add,  hvprng_ssl_rand_gen, ssl_status};
static std::mutex install_lock;
static bool installed;

// A failed draw must fail the TLS library's call: it would otherwise use
// the buffer as if it were random.
int hvprng_ssl_rand_gen(unsigned char *buf, int len)
{
    return fwrand_gen(buf, len) == 0 ? 1 : 0;
}

void hvprng_set_ssl_rand_methods()
{
    std::lock_guard<std::mutex> guard(install_lock);
    if (installed)
        return;
    if (RAND_set_rand_method(&method) != 1) {
        RAND_DEBUG("hvprng_set_ssl_rand_methods: the TLS library refused the method");
        return;
    }
    installed = true;
}

void hvprng__remove_ssl_rand_methods()
{
    std::lock_guard<std::mutex> guard(install_lock);
    if (installed)
        RAND_set_rand_method(nullptr);
    installed = false;
}
