// The scrambler keeps the permutation of the code it last used and its
// inverse, rebuilt when a call brings another code; they are shared by the
// process under the crypto lock "U_C_MTX" when the crypto locks exist.
#include "crypto/util/ugly_code.h"

#include <cstring>
#include <utility>

#include "base/util/secret_bytes.h"
#include "crypto/util/hvcrypto_mt.h"

namespace {
struct scrambler {
    bool built;
    unsigned char code[UGLY_CODE_LEN];
    unsigned char perm[256];
    unsigned char inverse[256];
};
scrambler state;
} // namespace

static void rebuild(const unsigned char *code)
{
    hvSecretArray<16> key;
    for (int j = 0; j < 16; ++j)
        key[j] = code[j % UGLY_CODE_LEN];
    for (int x = 0; x < 256; ++x)
        state.perm[x] = static_cast<unsigned char>(x);
    int k = 0;
    for (int i = 0; i < 255; ++i) {
        unsigned char b = static_cast<unsigned char>(state.perm[key[(k + 7) % 16]] + key[k]);
        key[k] = b;
        std::swap(state.perm[i], state.perm[255 - b % (256 - i)]);
        k = (k + 1) % 16;
    }
    for (int x = 0; x < 256; ++x)
        state.inverse[state.perm[x]] = static_cast<unsigned char>(x);
    memcpy(state.code, code, UGLY_CODE_LEN);
    state.built = true;
}

void ugly_code(const unsigned char *code, unsigned char *bytes, int len, int mode)
{
    if (!code || !bytes || len <= 0)
        return;
    HVCRYPTO_LOCK(HVCRYPTO_U_C_MTX);
    if (!state.built || memcmp(state.code, code, UGLY_CODE_LEN) != 0)
        rebuild(code);
    unsigned char running = 0;
    for (int i = 0; i < len; ++i) {
        if (mode == 0) {
            running = static_cast<unsigned char>(running + bytes[i]);
            bytes[i] = state.perm[running];
        } else {
            unsigned char plain = state.inverse[bytes[i]];
            bytes[i] = static_cast<unsigned char>(plain - running);
            running = plain;
        }
    }
    HVCRYPTO_UNLOCK(HVCRYPTO_U_C_MTX);
}
