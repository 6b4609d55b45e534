// The cache of precomputed curve groups.
#include <openssl/crypto.h>
#include <openssl/obj_mac.h>

#include <map>
#include <utility>

#include "crypto/ec/ec_cache.h"
#include "crypto/ec/internal/ec_debug.h"
#include "crypto/ec/internal/ec_key_api.h"
#include "crypto/util/ossl_owner.h"

// The curves the library's keys may use; a curve number from outside names
// no other group.
static bool curve_served(int nid)
{
    return nid == NID_X9_62_prime256v1 || nid == NID_secp384r1 || nid == NID_secp521r1;
}

namespace {
// Groups live for the life of the process.
struct GroupCache {
    // The TLS library is started first, so that its own clean-up at exit
    // runs after this cache is gone.
    GroupCache() { OPENSSL_init_crypto(0, nullptr); }
    std::map<int, OsslPtr<EC_GROUP>> groups;
};
} // namespace

static const EC_GROUP *cached_group(int nid)
{
    static const char who[] = "EC_KEY_by_nid_with_precompute";
    static GroupCache cache;
    auto found = cache.groups.find(nid);
    if (found != cache.groups.end())
        return found->second.get();
    EC_TOPIC("%s: Group for NID %u not initialized yet", who, static_cast<unsigned>(nid));
    OsslPtr<EC_GROUP> owned(EC_GROUP_new_by_curve_name(nid));
    if (!owned) {
        EC_TOPIC("%s: Failed to allocate group object.", who);
        return nullptr;
    }
    EC_GROUP *group = owned.get();
    cache.groups[nid] = std::move(owned);
    EC_TOPIC("%s: Allocated group object at %p. Calling precompute.", who, static_cast<void *>(group));
    int rc = eckey__precompute(group);
    EC_TOPIC("%s: Precompute returned %d", who, rc);
    return group;
}

EC_KEY *EC_KEY_by_nid_with_precompute(int nid)
{
    static const char who[] = "EC_KEY_by_nid_with_precompute";
    if (!curve_served(nid)) {
        EC_TOPIC("%s: curve %d is not one of the library's curves", who, nid);
        return nullptr;
    }
    const EC_GROUP *group = cached_group(nid);
    if (!group)
        return nullptr;
    OsslPtr<EC_KEY> key = eckey__new_on_group(group);
    if (!key)
        EC_TOPIC("%s: Could not set group to key", who);
    return key.release();
}
