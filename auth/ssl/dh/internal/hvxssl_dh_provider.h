// The long-term DH provider: a provider of the layer's library context
// with DH key management only. Its keys wrap keys of the default provider
// and delegate every operation to them, except generation: while a
// long-term pair is chosen for the calling thread and the template's group
// is the pair's group, generation hands out a copy of that pair instead of
// a fresh key. The TLS library makes the DH key of each handshake by
// generation from the group, so this is how a side's long-term key takes
// part in anonymous-DH key exchange.
#pragma once

#include <openssl/evp.h>

// Loads the provider into libctx, which holds the default provider given.
// Afterwards a fetch without property query prefers the default provider.
// false when a step fails: contexts are then made without the provider.
bool hvxssl__dh_provider_load(OSSL_LIB_CTX *libctx, OSSL_PROVIDER *default_provider);
// Whether contexts made now take their DH keys from the provider: false
// when it could not be loaded, and a long-term pair would then be replaced
// by a fresh key in every handshake.
bool hvxssl__dh_provider_ready();
// The property query of contexts whose DH keys come from the provider;
// null when it is not ready.
const char *hvxssl__dh_provider_propq();
// For tests: while hidden, the layer acts as after a failed load (contexts
// made meanwhile take the default provider's fresh keys).
void hvxssl__dh_provider_hide(bool hide);

// Chooses pair (borrowed; null: none) as the calling thread's long-term
// pair for the life of the object, and restores the former choice after.
// One handshake step runs inside one such scope.
class hvxssl__longterm_dh_scope {
public:
    explicit hvxssl__longterm_dh_scope(EVP_PKEY *pair);
    ~hvxssl__longterm_dh_scope();
    hvxssl__longterm_dh_scope(const hvxssl__longterm_dh_scope &) = delete;
    hvxssl__longterm_dh_scope &operator=(const hvxssl__longterm_dh_scope &) = delete;

private:
    EVP_PKEY *saved_;
};
