// The key of the memory caches. Equality lets a key without an issuer text
// match a key of any issuer, but the hash takes the issuer in whenever
// there is one: that holds together only because each cache keeps one
// kind of key, the main cache keys with the root CA's name and the
// temporary cache keys without any.
#include <cstdlib>
#include <cstring>

#include "base/container/hash.h"
#include "trust/crlcache/fwCRLCache.h"
#include "trust/crlcache/internal/crl_cache_int.h"

fwCRL_Cache_key::fwCRL_Cache_key(const fwGeneralName *dp, fwCRL_contents contents, const char *issuer)
    : contents_(contents)
{
    // Only the point's text takes part in the key: a copy of the name
    // itself would copy its DN, which costs more than the look-up.
    if (dp != nullptr) {
        dp_text_ = dp->GetStr();
        has_dp_text_ = dp_text_.getstr() != nullptr;
    }
    if (issuer != nullptr) {
        issuer_ = strdup(issuer);
        if (issuer_ == nullptr) {
            CRLCACHE_DEBUG("%s: strdup failed", "fwCRL_Cache_key::fwCRL_Cache_key");
            ok_ = false;
        }
    }
}

fwCRL_Cache_key::~fwCRL_Cache_key()
{
    free(issuer_);
}

unsigned fwCRL_Cache_key::Hash() const
{
    uint32_t h = has_dp_text_ ? hash_strvalue(dp_text_.getstr(), 0) : 0;
    if (issuer_ != nullptr)
        h ^= hash_strvalue(issuer_, 0);
    unsigned turn = static_cast<unsigned>(contents_) & 31u;
    return turn == 0 ? h : (h << turn) | (h >> (32 - turn));
}

bool fwCRL_Cache_key::Equal(const fwCRL_Cache_key &other) const
{
    if (contents_ != other.contents_)
        return false;
    if (issuer_ != nullptr && other.issuer_ != nullptr && strcmp(issuer_, other.issuer_) != 0)
        return false;
    if (!has_dp_text_ || !other.has_dp_text_)
        return has_dp_text_ == other.has_dp_text_;
    return strcmp(dp_text_.getstr(), other.dp_text_.getstr()) == 0;
}
