// Reads arbitrary bytes as the ClientKeyExchange message of a DHE key
// exchange, as the server's message callback sees it, without a handshake
// before it. A value comes back exactly when the message is a 4-byte
// handshake header whose 3-byte length covers the rest, then a 2-byte
// length covering the rest again, and a value of at least one byte; it is
// then the big-endian number of those bytes, and the peer key made of it
// with the server's group carries that number as its public value.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/dh/hvxssl_peer_dh.h"
#include "support/fuzz_quiet.h"

namespace {

// The server's own DH group: the 2048-bit MODP prime with generator 2.
EVP_PKEY *server_group()
{
    static EVP_PKEY *group = [] {
        quiet_library_lines();
        if (hvxSSL_init() != 0)
            abort();
        BIGNUM *p = BN_get_rfc3526_prime_2048(nullptr);
        BIGNUM *g = BN_new();
        if (!p || !g || BN_set_word(g, 2) != 1)
            abort();
        EVP_PKEY *key = hvxssl__dh_key(p, g, nullptr, nullptr);
        BN_free(g);
        BN_free(p);
        if (!key)
            abort();
        return key;
    }();
    return group;
}

// The message's value bytes as the format defines them, counted from the
// end: the last n bytes, where both lengths must name them.
bool well_formed(const uint8_t *data, size_t size, size_t *value_len)
{
    if (size < 7)
        return false;
    const size_t body = size - 4, value = size - 6;
    const bool header_ok =
        data[1] == (body >> 16 & 0xFF) && data[2] == (body >> 8 & 0xFF) && data[3] == (body & 0xFF);
    const bool length_ok = data[4] == (value >> 8 & 0xFF) && data[5] == (value & 0xFF);
    *value_len = value;
    return header_ok && length_ok && value <= 0xFFFF;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    EVP_PKEY *group = server_group();
    BIGNUM *got = hvxssl__dhe_client_value(data, size);
    size_t value_len = 0;
    if ((got != nullptr) != well_formed(data, size, &value_len))
        abort();
    if (!got)
        return 0;
    BIGNUM *want = BN_bin2bn(data + 6, static_cast<int>(value_len), nullptr);
    if (!want || BN_cmp(got, want) != 0)
        abort();

    EVP_PKEY *peer = DH_from_parm_pub(group, got);
    if (!peer || DH_eq_param(peer, group) != 1)
        abort();
    BIGNUM *kept = nullptr;
    if (EVP_PKEY_get_bn_param(peer, OSSL_PKEY_PARAM_PUB_KEY, &kept) != 1 || BN_cmp(kept, want) != 0)
        abort();
    BN_free(kept);
    EVP_PKEY_free(peer);
    BN_free(want);
    BN_free(got);
    return 0;
}
