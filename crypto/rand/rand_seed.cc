// The stored seed: mixing a new seed into it, and reading it into a pool.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "base/util/secret_bytes.h"
#include "crypto/md/hv_md.h"
#include "crypto/rand/drbg.h"
#include "crypto/rand/fwrand.h"
#include "crypto/rand/internal/rand_lock.h"
#include "crypto/rand/internal/rand_store_internal.h"
#include "crypto/rand/internal/rand_thread.h"
#include "crypto/rand/rand_store.h"

namespace {
// Seeds shorter than 20 bytes are still used or stored, but the call reports -1.
constexpr int min_seed = 20;
// The credit given to the generator is the seed's byte count times 500. For example, 48 bytes give
// 24000.
constexpr int seed_credit = 500;
// Laid over the start of the stored seed before it enters a pool, so a seed
// copied to another machine does not give it the same pool.
const unsigned char seed_mask[25] = {0x5b, 0x1e, 0xc4, 0x77, 0x08, 0xa9, 0x3d, 0xf2, 0x61,
                                     0x94, 0x2c, 0xe7, 0x50, 0x1b, 0x8e, 0xd3, 0x46, 0xba,
                                     0x0f, 0x72, 0xcd, 0x39, 0xa4, 0x65, 0x98};
} // namespace

// Each 32-byte piece is replaced in place by its SHA-256, and a short last piece takes the
// digest's leading bytes. For example, 70 bytes are hashed as 32, 32 and 6.
void rand_digest(unsigned char *buf, int len)
{
    for (int at = 0; at < len; at += 32) {
        int piece = std::min(32, len - at);
        hvSecretArray<32> digest;
        hv_md_hashbuf(buf + at, static_cast<unsigned>(piece), digest.data(), digest.size(), FW_MD_SHA256);
        memcpy(buf + at, digest.data(), static_cast<size_t>(piece));
    }
}

// Mixes the digest of the old stored seed into the new one.
static void mix_old_seed(const char *who, unsigned char *seed, int len, int warn)
{
    hvSecretArray<RAND_MAX_SEED> old;
    // Callers hold the generator lock. Any negative result or 0 leaves the new seed unmixed.
    int n = rand__read_seed(old.data(), static_cast<int>(old.size()));
    if (n > 0) {
        if (warn && n < min_seed)
            RAND_DEBUG("%s: Seed is too short (%d).", who, n);
        rand_digest(old.data(), n);
        // Only the first min(n, len) bytes are mixed. For example, a 480-byte new seed and a
        // 64-byte old one change only the first 64 bytes.
        for (int i = 0; i < std::min(n, len); ++i)
            seed[i] ^= old[i];
    } else if (warn) {
        if (n == -1)
            RAND_DEBUG("%s: Failed to read seed.", who);
        else if (n == -2)
            RAND_DEBUG("%s: Seed does not exist. Could be in installation.", who);
        else
            RAND_DEBUG("%s: Empty seed.", who);
    }
}

int fwrand_write_seed(unsigned char *seed, int len, int warn)
{
    static const char who[] = "fwrand_write_seed";
    if (!seed || len <= 0) {
        RAND_DEBUG("%s: Empty seed.", who);
        return -1;
    }
    int rc = 0;
    if (len < min_seed) {
        RAND_DEBUG("%s: Input seed is too short (%d).", who, len);
        rc = -1;
    }
    // The lock spans reading, mixing and writing, so the old seed mixed in is the one this write
    // replaces.
    if (!rand__lock(who)) {
        RAND_DEBUG("%s: Failed to lock mutex. Cannot write seed.", who);
        return -1;
    }
    mix_old_seed(who, seed, len, warn);
    if (rand__write_seed(seed, len) != 0) {
        if (is_nexal())
            RAND_DEBUG("%s: Failed to write (nexal) seed.", who);
        else
            RAND_DEBUG("%s: Failed to write seed.", who);
        rc = -1;
    }
    rand_thread &me = rand__thread();
    // The collection time is stamped only when this thread has a collection pending. Clearing the
    // flag keeps later writes from restamping it.
    if (me.collection_pending) {
        rand__set_collection_time(time(nullptr));
        me.collection_pending = false;
    }
    rand__unlock();
    return rc;
}

int rand__add_seedfile(drbg_st *drbg)
{
    static const char who[] = "rand_add_seedfile";
    if (!rand__lock(who))
        return -1;
    hvSecretArray<RAND_MAX_SEED> seed;
    int n = rand__read_seed(seed.data(), static_cast<int>(seed.size()));
    int rc = 0;
    if (n <= 0) {
        RAND_DEBUG(n == -1 ? "%s: Failed to read seed" : "%s: Seed does not exist, could be in installation.",
                   who);
        rc = -1;
    } else {
        if (n < min_seed) {
            RAND_DEBUG("%s: Seed is too short (%d).", who, n);
            rc = -1;
        }
        // Up to the first 25 bytes are masked before they enter the pool.
        for (int i = 0; i < std::min(n, static_cast<int>(sizeof seed_mask)); ++i)
            seed[i] ^= seed_mask[i];
        hash_drbg_add_sample(drbg, seed.data(), static_cast<size_t>(n),
                             static_cast<uint64_t>(n) * seed_credit);
        // The stored seed becomes the digest of the masked bytes just fed, so the next startup
        // does not feed the same bytes again.
        rand_digest(seed.data(), n);
        if (rand__write_seed(seed.data(), n) != 0) {
            if (is_nexal())
                RAND_DEBUG("%s: Failed to write seed to nexal file.", who);
            else
                RAND_DEBUG("%s: Failed to write seed to the registry.", who);
            rc = -1;
        }
    }
    rand__unlock();
    return rc;
}
