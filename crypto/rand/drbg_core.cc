// Instantiate, reseed and generate. The TLS library's Hash_DRBG only ever
// hashes its inputs joined (entropy, nonce and personalisation at
// instantiate, entropy and additional input at reseed), so the inputs given
// here are joined and split again the way the library wants them: entropy
// of at least 32 bytes, and a nonce of 16.
#include <openssl/core_names.h>
#include <openssl/crypto.h>

#include <cstring>
#include <ctime>
#include <initializer_list>
#include <mutex>
#include <utility>

#include "base/util/secret_bytes.h"
#include "crypto/fips/fips.h"
#include "crypto/rand/drbg.h"
#include "crypto/rand/internal/drbg_state.h"

namespace {
constexpr size_t library_nonce_len = 16;
constexpr size_t library_min_entropy = 32;
constexpr time_t reseed_age = 900;

// The process's previous full output block: the continuous test compares
// every new block of every generator with it.
std::mutex previous_lock;
unsigned char previous_block[DRBG_BLOCK_LEN];
} // namespace

// Hands the next entropy and nonce to the state's test source.
static bool set_source(drbg_st *state, unsigned char *entropy, size_t entropy_len, unsigned char *nonce,
                       size_t nonce_len)
{
    OSSL_PARAM params[3];
    int n = 0;
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_ENTROPY, entropy, entropy_len);
    if (nonce)
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_NONCE, nonce, nonce_len);
    params[n] = OSSL_PARAM_construct_end();
    return EVP_RAND_CTX_set_params(state->parent, params) == 1;
}

// The inputs joined, in a holder that wipes them when it goes; a null input
// counts as empty.
static hvSecret joined(std::initializer_list<std::pair<const void *, size_t>> pieces)
{
    size_t total = 0;
    for (const auto &piece : pieces)
        total += piece.first ? piece.second : 0;
    hvSecret out(total);
    size_t at = 0;
    for (const auto &piece : pieces)
        if (piece.first && piece.second > 0) {
            memcpy(out.data() + at, piece.first, piece.second);
            at += piece.second;
        }
    return out;
}

// What every instantiate and reseed starts afresh.
static void start_seed_period(drbg_st *state)
{
    state->reseed_counter = 1;
    state->out_valid = 0;
    state->out_pos = 0;
    // The pool is the state's, emptied here for the new period.
    OPENSSL_cleanse(state->pool, sizeof state->pool);
    state->pool_fill = 0;
    state->credit = 0;
    state->last_seed = time(nullptr);
}

int hash_drbg_initialize(drbg_st *state, const void *entropy, size_t entropy_len, const void *nonce,
                         size_t nonce_len, const void *pers, size_t pers_len)
{
    if (!state) {
        DRBG_DEBUG("hash_drbg_initialize: no state");
        return -1;
    }
    if (entropy_len + nonce_len + pers_len > DRBG_MAX_INPUT) {
        DRBG_DEBUG("hash_drbg_initialize: input too long");
        return -1;
    }
    hvSecret material = joined({{entropy, entropy_len}, {nonce, nonce_len}, {pers, pers_len}});
    if (material.size() < DRBG_MIN_MATERIAL) {
        DRBG_DEBUG("hash_drbg_initialize: %zu bytes of seed material, fewer than %d", material.size(),
                   DRBG_MIN_MATERIAL);
        return -1;
    }
    size_t split = material.size() - library_nonce_len;
    // An empty personalisation, not none: for none the TLS library puts in
    // a text of its own.
    static const unsigned char no_personalisation[1] = {0};
    if (!set_source(state, material.data(), split, material.data() + split, library_nonce_len) ||
        EVP_RAND_instantiate(state->drbg, static_cast<unsigned>(state->strength), 0, no_personalisation, 0,
                             nullptr) != 1) {
        DRBG_DEBUG("hash_drbg_instantiate: Hash_df failed to create seed");
        return -1;
    }
    start_seed_period(state);
    state->instantiated = 1;
    return 0;
}

// The 55 bytes after a reseed become the stored seed.
static void save_seed(drbg_st *state)
{
    if (!state->save_seed)
        return;
    hvSecretArray<DRBG_SEED_LEN> seed;
    if (hash_drbg_generate_e(state, seed.data(), seed.size()) == 0)
        state->save_seed(seed.data(), seed.size());
}

int hash_drbg_reseed_e_additional_input(drbg_st *state, const void *entropy, size_t len,
                                        const void *additional, size_t additional_len)
{
    static const char who[] = "hash_drbg_reseed_e";
    if (!state || !entropy || len == 0) {
        DRBG_DEBUG("%s: passed null state or input", who);
        return -1;
    }
    if (!state->instantiated) {
        DRBG_DEBUG("%s: hash state not initialized", who);
        return -3;
    }
    if (len * 8 < static_cast<size_t>(state->strength)) {
        DRBG_DEBUG("%s: passed null state or input", who);
        return -1;
    }
    if (!additional)
        additional_len = 0;
    if (1 + DRBG_SEED_LEN + len + additional_len > DRBG_MAX_INPUT) {
        DRBG_DEBUG("%s: input too long", who);
        return -1;
    }
    // Entropy and additional input go in joined, as the entropy.
    hvSecret material = joined({{entropy, len}, {additional, additional_len}});
    if (material.size() < library_min_entropy) {
        DRBG_DEBUG("%s: %zu bytes of entropy, fewer than %zu", who, material.size(), library_min_entropy);
        return -1;
    }
    if (!set_source(state, material.data(), material.size(), nullptr, 0) ||
        EVP_RAND_reseed(state->drbg, 0, nullptr, 0, nullptr, 0) != 1) {
        DRBG_DEBUG("%s: Hash_df failed", who);
        return -1;
    }
    start_seed_period(state);
    save_seed(state);
    return 0;
}

int hash_drbg_reseed_e(drbg_st *state, const void *entropy, size_t len)
{
    return hash_drbg_reseed_e_additional_input(state, entropy, len, nullptr, 0);
}

// Reseeds from the entropy callback when the counter ran out, or when much
// credit arrived and the last seed is old.
static int reseed_if_due(drbg_st *state)
{
    bool due = state->reseed_counter == DRBG_UNSEEDED ||
               (state->credit > DRBG_RESEED_CREDIT && time(nullptr) - state->last_seed > reseed_age);
    if (!due)
        return 0;
    if (!state->get_entropy) {
        DRBG_DEBUG("hash_drbg_generate_e: reseed needed but no entropy source");
        return -1;
    }
    hvSecretArray<4096> entropy;
    int n = state->get_entropy(state, entropy.data(), static_cast<int>(entropy.size()));
    int rc = n >= static_cast<int>(library_min_entropy)
                 ? hash_drbg_reseed_e(state, entropy.data(), static_cast<size_t>(n))
                 : -1;
    if (rc != 0)
        DRBG_DEBUG("hash_drbg_generate_e: automatic reseed failed");
    return rc;
}

int hash_drbg_generate_e_additional_input(drbg_st *state, void *out, size_t len, const void *additional,
                                          size_t additional_len)
{
    static const char who[] = "hash_drbg_generate_e";
    if (!state || !out || len == 0) {
        DRBG_DEBUG("%s: passed null state or input", who);
        return -1;
    }
    if (!state->instantiated) {
        DRBG_DEBUG("%s: not initialized", who);
        return -1;
    }
    if (len > DRBG_MAX_REQUEST) {
        DRBG_DEBUG("%s: request length too big", who);
        return -1;
    }
    if (!additional)
        additional_len = 0;
    if (additional_len > DRBG_MAX_ADDITIONAL) {
        DRBG_DEBUG("%s: additional input length too big", who);
        return -1;
    }
    int rc = reseed_if_due(state);
    if (rc != 0)
        return rc;
    if (HashGen(state, out, len, additional, additional_len) != 0)
        return -1;
    state->reseed_counter++;
    return 0;
}

int hash_drbg_generate_e(drbg_st *state, void *out, size_t len)
{
    return hash_drbg_generate_e_additional_input(state, out, len, nullptr, 0);
}

int HashGen(drbg_st *state, void *out, size_t len, const void *additional, size_t additional_len)
{
    auto *bytes = static_cast<unsigned char *>(out);
    if (EVP_RAND_generate(state->drbg, bytes, len, static_cast<unsigned>(state->strength), 0,
                          static_cast<const unsigned char *>(additional), additional_len) != 1) {
        DRBG_DEBUG("HashGen: the TLS library's generate failed");
        return -1;
    }
    int repeats = 0;
    {
        std::lock_guard<std::mutex> guard(previous_lock);
        for (size_t at = 0; at + DRBG_BLOCK_LEN <= len; at += DRBG_BLOCK_LEN) {
            if (memcmp(bytes + at, previous_block, DRBG_BLOCK_LEN) == 0)
                ++repeats;
            memcpy(previous_block, bytes + at, DRBG_BLOCK_LEN);
        }
    }
    for (int i = 0; i < repeats; ++i) {
        DRBG_DEBUG("RNG failure. Previous buffer is identical to new one!");
        fips_reboot();
    }
    return 0;
}
