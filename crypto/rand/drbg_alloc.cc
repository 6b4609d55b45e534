// Making and releasing generator states.
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <sys/random.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "base/util/secret_bytes.h"
#include "crypto/rand/drbg.h"
#include "crypto/rand/internal/drbg_state.h"
#include "crypto/util/ossl_owner.h"

// Rounds a requested strength up to one the generator offers; -1 above 256.
static int round_strength(int strength)
{
    for (int offered : {112, 128, 192, 256})
        if (strength <= offered)
            return offered;
    return -1;
}

// The TLS library's Hash_DRBG under a test source that only hands in the
// entropy and nonce set before each instantiate and reseed. Its own reseed
// triggers are off: this wrapper decides when to reseed.
bool hash_drbg__open(drbg_st *state, int strength, drbg_entropy_fn entropy)
{
    OsslPtr<EVP_RAND> test_rand(EVP_RAND_fetch(nullptr, "TEST-RAND", nullptr));
    OsslPtr<EVP_RAND> hash_drbg(EVP_RAND_fetch(nullptr, "HASH-DRBG", nullptr));
    unsigned parent_strength = 256;
    unsigned never = 0;
    time_t no_interval = 0;
    OSSL_PARAM parent_params[] = {OSSL_PARAM_construct_uint(OSSL_RAND_PARAM_STRENGTH, &parent_strength),
                                  OSSL_PARAM_construct_end()};
    OSSL_PARAM drbg_params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_DIGEST, const_cast<char *>("SHA256"), 0),
        OSSL_PARAM_construct_uint(OSSL_DRBG_PARAM_RESEED_REQUESTS, &never),
        OSSL_PARAM_construct_time_t(OSSL_DRBG_PARAM_RESEED_TIME_INTERVAL, &no_interval),
        OSSL_PARAM_construct_end(),
    };
    // The parent is declared first, so that the generator over it goes first.
    OsslPtr<EVP_RAND_CTX> parent(test_rand && hash_drbg ? EVP_RAND_CTX_new(test_rand.get(), nullptr)
                                                        : nullptr);
    bool ok = parent && EVP_RAND_CTX_set_params(parent.get(), parent_params) &&
              EVP_RAND_instantiate(parent.get(), parent_strength, 0, nullptr, 0, nullptr);
    OsslPtr<EVP_RAND_CTX> drbg(ok ? EVP_RAND_CTX_new(hash_drbg.get(), parent.get()) : nullptr);
    ok = drbg && EVP_RAND_CTX_set_params(drbg.get(), drbg_params);
    if (!ok) {
        DRBG_DEBUG("hash_drbg_alloc: the TLS library has no usable HASH-DRBG");
        state->drbg = state->parent = nullptr;
        return false;
    }
    // The state owns the two now; hash_drbg__close frees them.
    state->parent = parent.release();
    state->drbg = drbg.release();
    state->reseed_counter = DRBG_UNSEEDED;
    state->strength = strength;
    state->get_entropy = entropy;
    return true;
}

void hash_drbg__close(drbg_st *state)
{
    // The state is a plain record, wiped whole below, so its contexts are
    // freed here by hand: the generator before the parent it draws from.
    EVP_RAND_CTX_free(state->drbg);
    EVP_RAND_CTX_free(state->parent);
    // The state's own release: a caller's record or a block freed next.
    OPENSSL_cleanse(state, sizeof *state);
}

drbg_st *hash_drbg_alloc(int strength, drbg_entropy_fn entropy)
{
    int rounded = round_strength(strength);
    if (rounded < 0) {
        DRBG_DEBUG("hash_drbg_alloc: strength %d is above 256", strength);
        return nullptr;
    }
    auto *state = static_cast<drbg_st *>(calloc(1, sizeof(drbg_st)));
    if (!state) {
        DRBG_DEBUG("hash_drbg_alloc: out of memory");
        return nullptr;
    }
    if (!hash_drbg__open(state, rounded, entropy)) {
        free(state);
        return nullptr;
    }
    state->allocated = 1;
    return state;
}

void hash_drbg_dealloc(drbg_st *state)
{
    if (!state)
        return;
    bool allocated = state->allocated;
    hash_drbg__close(state);
    if (allocated)
        free(state);
}

size_t hash_drbg_sizeof()
{
    return sizeof(drbg_st);
}

drbg_st *hash_drbg_init(drbg_seed_save_fn seed_save)
{
    drbg_st *state = hash_drbg_alloc(256, hash_drbg__pool_entropy);
    if (state)
        state->save_seed = seed_save;
    return state;
}

drbg_st *hash_drbg_instantiate_e(const void *entropy, size_t entropy_len, const void *nonce, size_t nonce_len,
                                 const void *pers, size_t pers_len, int strength, drbg_entropy_fn entropy_fn)
{
    drbg_st *state = hash_drbg_alloc(strength, entropy_fn);
    if (state && hash_drbg_initialize(state, entropy, entropy_len, nonce, nonce_len, pers, pers_len) != 0) {
        hash_drbg_dealloc(state);
        return nullptr;
    }
    return state;
}

int hash_drbg_init_noalloc(drbg_st *state)
{
    static const char personalisation[12] = {'n', 'e', 'x', 'a', 'l', ' ', 'd', 'r', 'b', 'g', ' ', '1'};
    if (!state) {
        DRBG_DEBUG("hash_drbg_init_noalloc: no state");
        return -1;
    }
    memset(state, 0, sizeof *state);
    if (!hash_drbg__open(state, 256, hash_drbg__pool_entropy))
        return -1;
    // The time and the fixed text alone would repeat in every state made in
    // the same second, so the rest comes from the system's random source.
    hvSecretArray<64> material;
    time_t now = time(nullptr);
    memcpy(material.data(), &now, sizeof now);
    memcpy(material.data() + sizeof now, personalisation, sizeof personalisation);
    size_t head = sizeof now + sizeof personalisation;
    bool filled = getrandom(material.data() + head, material.size() - head, 0) ==
                  static_cast<ssize_t>(material.size() - head);
    int rc =
        filled ? hash_drbg_initialize(state, material.data(), material.size(), nullptr, 0, nullptr, 0) : -1;
    if (rc != 0) {
        DRBG_DEBUG("hash_drbg_init_noalloc: could not instantiate");
        hash_drbg__close(state);
    }
    return rc;
}
