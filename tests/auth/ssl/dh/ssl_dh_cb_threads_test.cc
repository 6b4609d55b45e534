// Handshakes on several threads make the first use of the DH groups the
// temporary-DH callback offers and of the temporary RSA key at once.
// ThreadSanitizer reports a group or key filled without a lock; every
// thread must get the group's numbers and the one RSA key.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <unistd.h>

#include <gtest/gtest.h>

#include <openssl/dh.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "auth/ssl/dh/hvxssl_dh.h"
#include "auth/ssl/ssl_test_support.h"
#include "crypto/dh/hvSDH.h"
#include "crypto/util/hvcrypto_mt.h"
#include "tests/crypto/crypto_threads_test_support.h"

namespace {

BnPtr group_prime(const char *group)
{
    BIGNUM *p = nullptr, *g = nullptr;
    if (get_dhparams_2BN(group, &p, &g) != 0)
        return nullptr;
    BN_free(g);
    return BnPtr(p);
}

// Six threads ask for both groups, in either order, and for the RSA key;
// with_locks first sets up the crypto locks a program on several threads
// has. 0 when every thread got both groups' primes and all the same key.
int threads_first_use(bool with_locks)
{
    constexpr int kThreads = 6;
    alarm(120); // a lock that never comes free ends the process
    if (with_locks && hvcrypto_init_mt() != 0)
        return 2;
    const BnPtr primes[2] = {group_prime("skip1024"), group_prime("skip512")};
    if (!primes[0] || !primes[1])
        return 3;
    std::atomic<int> next{0};
    std::atomic<int> right{0};
    std::vector<EVP_PKEY *> keys(kThreads);
    run_threads_at_once(kThreads, [&] {
        const int me = next.fetch_add(1);
        bool ok = true;
        for (int i = 0; i < 2; i++) {
            const int is_export = (me + i) % 2;
            DH *dh = hvxSSL_tmp_dh_cb(nullptr, is_export, 1024);
            ok = ok && dh && BN_cmp(DH_get0_p(dh), primes[is_export].get()) == 0;
        }
        keys[me] = hvxSSL_tmp_rsa_cb();
        if (ok && keys[me])
            right.fetch_add(1);
    });
    for (EVP_PKEY *key : keys)
        if (key != keys[0])
            return 4;
    return right.load() == kThreads ? 0 : 1;
}

// The first use happens once per process, so each row runs in a process
// of its own (the thread-safe style starts the binary again for it).
TEST(SslDhThreads, FirstUseOfTheGroupsAndTheRsaKeyAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool with_locks : {false, true}) {
        SCOPED_TRACE(with_locks ? "with the crypto locks" : "without the crypto locks");
        EXPECT_EXIT(std::exit(threads_first_use(with_locks)), ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
