// Fast public values for registered DH groups: a fixed-base table of
// Montgomery powers of the generator turns g^x mod p into one Montgomery
// multiplication per private-key byte. Precomputations are
// reference-counted and kept in a process-wide list by group name.
#pragma once

#include <openssl/bn.h>

#include <vector>

#include "crypto/util/ossl_owner.h"

class hvDHPreCompute {
public:
    // The table for private keys of up to (priv_bits + 7) / 8 bytes, which
    // must not exceed the modulus. Born with one reference; OK only when
    // every entry was computed.
    hvDHPreCompute(const unsigned char *mod, int mod_len, const unsigned char *gen, int gen_len,
                   int priv_bits);
    hvDHPreCompute(const hvDHPreCompute &) = delete;
    hvDHPreCompute &operator=(const hvDHPreCompute &) = delete;

    bool OK() const { return ok_; }
    // Private-key bytes the table covers.
    int Bytes() const { return bytes_; }
    // result = g^x mod p for the big-endian private key x of count bytes;
    // false when not OK or count is above Bytes(). The table is read-only,
    // so several callers may use it at once.
    bool GenPub(BIGNUM *result, const unsigned char *x, int count) const;

    // The reference count; changed only under the list's lock (hvSavePC,
    // hvFreePC).
    int refs = 1;

private:
    int bytes_;
    std::vector<OsslPtr<BIGNUM>> table_; // (g^(256^r))^j at 256 * r + j, Montgomery form
    OsslPtr<BN_MONT_CTX> mont_;
    bool ok_ = false;
};

// Makes and registers the precomputation of a table group: 0 when it was
// added or exists already, -1 otherwise.
int DHPreCompute_AddGroup(const char *group);
// The registered precomputation of a group with one reference for the
// caller, or null.
hvDHPreCompute *DHPreC_ByGroup(const char *group);
// One reference more or less, under the list's lock; the last drop destroys
// it. Null is ignored.
void hvSavePC(hvDHPreCompute *pc);
void hvFreePC(hvDHPreCompute *pc);
// Drops every registered precomputation.
void DHPreCompute_Reconf();
