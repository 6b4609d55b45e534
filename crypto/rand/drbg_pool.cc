// The entropy pool, the explicit reseed from it, and the output block that
// serves requests of any length.
#include <openssl/crypto.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/util/secret_bytes.h"
#include "crypto/md/hv_md.h"
#include "crypto/rand/drbg.h"
#include "crypto/rand/internal/drbg_state.h"
#include "crypto/rand/internal/rand_lock.h"
#include "crypto/rand/rand_store.h"

namespace {
constexpr int compressed_len = 64;
constexpr int min_pool_entropy = 32;
constexpr int nonce_len = 16;
} // namespace

void hash_drbg__compress_pool(drbg_st *state)
{
    hvSecretArray<compressed_len> digest;
    // Hashes only the filled part, then wipes the whole array and keeps the digest at its front,
    // so pool_fill is exactly 64 after any compression.
    hv_md_hashbuf(state->pool, static_cast<unsigned>(state->pool_fill), digest.data(), digest.size(),
                  FW_MD_SHA512);
    // The pool is the state's; only its digest stays in it.
    OPENSSL_cleanse(state->pool, sizeof state->pool);
    memcpy(state->pool, digest.data(), digest.size());
    state->pool_fill = compressed_len;
}

int hash_drbg_add_sample(drbg_st *state, const void *bytes, size_t len, uint64_t credit)
{
    if (!state || !bytes)
        return 0;
    // Credit is added even when len is 0, and only start_seed_period zeroes it again.
    state->credit += credit;
    auto *from = static_cast<const unsigned char *>(bytes);
    while (len > 0) {
        // Copies up to the pool's end; with input left over, the full pool is compressed and
        // copying resumes after the 64-byte digest, so a long sample folds through repeated
        // compressions.
        size_t room = DRBG_POOL_LEN - static_cast<size_t>(state->pool_fill);
        size_t n = std::min(len, room);
        memcpy(state->pool + state->pool_fill, from, n);
        state->pool_fill += static_cast<int>(n);
        from += n;
        len -= n;
        // A full pool stays full until more bytes arrive.
        if (len > 0)
            hash_drbg__compress_pool(state);
    }
    return 0;
}

static bool pool_ready(const drbg_st *state)
{
    // Credit counts what sources claimed and fill counts bytes actually held; both are required,
    // and 32 bytes is also the reseed's minimum.
    return state->credit >= DRBG_RESEED_CREDIT && state->pool_fill >= min_pool_entropy;
}

int hash_drbg__pool_entropy(drbg_st *state, unsigned char *buf, int size)
{
    if (!pool_ready(state)) {
        DRBG_DEBUG("hash_drbg_generate_e: the pool holds too little entropy");
        return -1;
    }
    // At most the 64-byte digest is handed on. The pool is not wiped here; a successful reseed fed
    // by this entropy empties it through start_seed_period.
    if (state->pool_fill > compressed_len)
        hash_drbg__compress_pool(state);
    int n = std::min(state->pool_fill, size);
    memcpy(buf, state->pool, static_cast<size_t>(n));
    return n;
}

// The next instantiation counter: the stored "Nonce" plus one, stored again.
static void next_nonce(unsigned char nonce[nonce_len])
{
    memset(nonce, 0, nonce_len);
    if (!rand__lock("hash_drbg_explicit_reseed"))
        return;
    // A short read restarts the count from zero; the loop then adds one as a big-endian number, so
    // ...00 ff becomes ...01 00 and all ff wraps to all zero.
    if (fwdrbg_registry_read_nonce(nonce, nonce_len) != nonce_len)
        memset(nonce, 0, nonce_len);
    for (int i = nonce_len - 1; i >= 0 && ++nonce[i] == 0; --i) {
    }
    if (fwdrbg_registry_write_nonce(nonce, nonce_len) != 0)
        DRBG_DEBUG("hash_drbg_explicit_reseed: could not store the nonce");
    rand__unlock();
}

int hash_drbg_explicit_reseed(drbg_st *state)
{
    if (!state || !pool_ready(state)) {
        DRBG_DEBUG("hash_drbg_explicit_reseed: the pool holds too little entropy");
        return -1;
    }
    if (state->pool_fill > compressed_len)
        hash_drbg__compress_pool(state);
    // Instantiate and reseed empty the pool, so they take a copy.
    hvSecretArray<compressed_len> entropy;
    size_t len = static_cast<size_t>(state->pool_fill);
    memcpy(entropy.data(), state->pool, len);
    if (state->instantiated)
        return hash_drbg_reseed_e(state, entropy.data(), len);
    hvSecretArray<nonce_len> nonce;
    next_nonce(nonce.data());
    // hash_drbg_initialize joins entropy, nonce and this host id and keeps the last 16 bytes as
    // the library's nonce: 64 pool bytes give 84 joined, split into 68 of entropy and a nonce of
    // the last 12 nonce bytes plus the 4 host bytes.
    uint32_t host = static_cast<uint32_t>(gethostid());
    return hash_drbg_initialize(state, entropy.data(), len, nonce.data(), nonce.size(), &host, sizeof host);
}

int hash_drbg_gen(drbg_st *state, void *out, size_t len)
{
    if (!state || (!out && len > 0)) {
        DRBG_DEBUG("hash_drbg_gen: no state or output");
        return -1;
    }
    auto *to = static_cast<unsigned char *>(out);
    while (len > 0) {
        // Refills by one full generate only when the block is unused or spent, so small requests
        // share a generate; a reseed clears out_valid, so bytes made before it are not served
        // after it. A failed refill returns -1 with out partly written.
        if (!state->out_valid || state->out_pos >= DRBG_OUTPUT_LEN) {
            if (hash_drbg_generate_e(state, state->out, sizeof state->out) != 0)
                return -1;
            state->out_valid = 1;
            state->out_pos = 0;
        }
        size_t n = std::min(len, static_cast<size_t>(DRBG_OUTPUT_LEN - state->out_pos));
        memcpy(to, state->out + state->out_pos, n);
        // Bytes handed out do not stay behind in the state's block.
        OPENSSL_cleanse(state->out + state->out_pos, n);
        state->out_pos += static_cast<int>(n);
        to += n;
        len -= n;
    }
    return 0;
}
