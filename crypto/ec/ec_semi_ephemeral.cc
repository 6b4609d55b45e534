// The cache of semi-ephemeral key pairs, one per curve.
#include <openssl/crypto.h>

#include <map>
#include <utility>

#include "base/util/timeutil.h"
#include "crypto/ec/ec_cache.h"
#include "crypto/ec/internal/ec_cache_test_seam.h"
#include "crypto/ec/internal/ec_debug.h"
#include "crypto/ec/internal/ec_key_api.h"
#include "crypto/util/ossl_owner.h"

// This age in seconds is also restored by ec__reset_semi_ephemeral.
enum : unsigned int { DEFAULT_MAX_AGE = 10 };

namespace {
struct Entry {
    OsslPtr<EC_KEY> key;
    time_t created;
};

struct KeyCache {
    // As the group cache: the TLS library outlives the cache.
    KeyCache() { OPENSSL_init_crypto(0, nullptr); }
    // There is one entry per curve number; each entry holds the cache's own reference and the time
    // the pair was made.
    std::map<int, Entry> entries;
    void clear() { entries.clear(); }
};
} // namespace

static KeyCache &key_cache()
{
    static KeyCache cache;
    return cache;
}

static unsigned int max_age = DEFAULT_MAX_AGE;
// ec__set_clock can swap this clock; a null clock puts system time back.
static time_t (*clock_now)() = fw_systime;

void set_max_ephemeral_ec_key_age(unsigned int seconds)
{
    max_age = seconds;
}

void ec__set_clock(time_t (*clock)())
{
    clock_now = clock ? clock : fw_systime;
}

void ec__reset_semi_ephemeral()
{
    // Clearing drops only the cache's references, so keys that callers hold stay valid.
    key_cache().clear();
    max_age = DEFAULT_MAX_AGE;
}

// A new key pair on the cached group, or null.
static OsslPtr<EC_KEY> new_pair(int nid)
{
    OsslPtr<EC_KEY> key(EC_KEY_by_nid_with_precompute(nid));
    if (!key) {
        EC_TOPIC("%s: Could not allocate EC key", "EC_KEY_new_semi_ephemeral");
        return nullptr;
    }
    if (!eckey__generate(key.get())) {
        EC_TOPIC("%s: key-pair generation failed", "EC_KEY_new_semi_ephemeral");
        return nullptr;
    }
    return key;
}

EC_KEY *EC_KEY_new_semi_ephemeral(int nid, bool *reused)
{
    static const char who[] = "EC_KEY_new_semi_ephemeral";
    *reused = false;
    // With reuse off, each call makes a fresh pair that is never cached and is the caller's alone.
    if (max_age == 0)
        return new_pair(nid).release();
    time_t now = clock_now();
    KeyCache &cache = key_cache();
    auto found = cache.entries.find(nid);
    if (found != cache.entries.end()) {
        // Example with max_age 10 and a pair made at 100: at 110 the age is 10 and the pair is
        // reused; at 111 it has expired; at 95 the age is -5 and it also expires.
        time_t age = now - found->second.created;
        // A clock that went back also makes the pair expire.
        if (age >= 0 && age <= static_cast<time_t>(max_age) && eckey__up_ref(found->second.key.get())) {
            *reused = true;
            // The up_ref above gives the caller its own reference alongside the cache's.
            return found->second.key.get();
        }
        EC_TOPIC("%s: Semi-ephemeral key for NID %u has expired. Generated %u seconds ago.", who,
                 static_cast<unsigned>(nid), static_cast<unsigned>(age));
        // Erasing drops the cache's reference; callers still holding the old pair keep it alive.
        cache.entries.erase(found);
    } else {
        EC_TOPIC("%s: Semi-ephemeral key not yet available for NID %u. Allocating", who,
                 static_cast<unsigned>(nid));
    }
    OsslPtr<EC_KEY> key = new_pair(nid);
    // If the extra reference fails, the new pair is freed and nothing is cached.
    if (!key || !eckey__up_ref(key.get()))
        return nullptr;
    // The cache keeps one reference, the caller takes the other.
    EC_KEY *shared = key.get();
    // The recorded time is the one read before the pair was made, so its age counts generation
    // time too.
    cache.entries[nid] = {std::move(key), now};
    *reused = true;
    // A freshly made pair also reports reused, because the caller shares it with the cache.
    return shared;
}
