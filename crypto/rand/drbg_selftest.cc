// The generator's known-answer test: counting inputs through instantiate,
// generate, reseed and generate (the published SP 800-90A form of test).
#include <cstring>

#include "base/util/secret_bytes.h"
#include "crypto/rand/drbg.h"
#include "crypto/rand/internal/drbg_state.h"

static void counting(unsigned char *buf, size_t len, unsigned char first)
{
    // Values wrap modulo 256; below, entropy gets 0x00 to 0x1f, the nonce 0x20 to 0x2f,
    // personalisation 0x40 to 0x5f and the reseed input 0x80 to 0x9f.
    for (size_t i = 0; i < len; ++i)
        buf[i] = static_cast<unsigned char>(first + i);
}

int hvprngTest()
{
    static const unsigned char expected[32] = {
        0x37, 0x01, 0x24, 0xe9, 0x0e, 0x58, 0xff, 0x9b, 0xb7, 0x52, 0xfb, 0x7b, 0xa3, 0xc2, 0x95, 0x04,
        0x01, 0x15, 0x1f, 0x2b, 0x7a, 0xd8, 0x13, 0xb0, 0x9e, 0xf1, 0xb3, 0x4e, 0xf5, 0xce, 0xb8, 0x3a,
    };
    unsigned char entropy[32], nonce[16], pers[32], reseed[32];
    hvSecretArray<32> out;
    counting(entropy, sizeof entropy, 0x00);
    counting(nonce, sizeof nonce, 0x20);
    counting(pers, sizeof pers, 0x40);
    counting(reseed, sizeof reseed, 0x80);
    drbg_st *state = hash_drbg_instantiate_e(entropy, sizeof entropy, nonce, sizeof nonce, pers, sizeof pers,
                                             256, nullptr);
    // Only the second output is compared, the first being overwritten. The 32-byte reseed input
    // meets both reseed minimums at strength 256 (32 × 8 = 256 bits), and the reseed zeroes the
    // credit, so the second generate does not reseed by itself.
    bool passed = state && hash_drbg_generate_e(state, out.data(), out.size()) == 0 &&
                  hash_drbg_reseed_e(state, reseed, sizeof reseed) == 0 &&
                  hash_drbg_generate_e(state, out.data(), out.size()) == 0 &&
                  memcmp(out.data(), expected, out.size()) == 0;
    hash_drbg_dealloc(state);
    if (!passed)
        DRBG_DEBUG("hvprngTest: the generator failed its known-answer test");
    return passed ? 1 : 0;
}

void x931_test() {}
