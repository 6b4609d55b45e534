/*
 * Fills a buffer with random characters from a fixed alphabet, one 32-bit draw per character.
 */
#include "crypto/util/rand_str.h"

#include <openssl/crypto.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/debug/debug_gate.h"
#include "crypto/rand/fwrand.h"

static const char alphabet[] = "abcdefghijkmnopqrstuvwxyz23456789";

int fwrand_gen_str(char *out, int size)
{
    if (!out || size < 1) {
        TD_DEBUG_LINE(0, "fwrand_gen_str: no output or size %d", size);
        return -1;
    }
    int count = size - 1;
    // One slot more than count, so a size of 1 still asks calloc for a nonzero block; no draw is
    // made then and out becomes empty.
    auto *draws = static_cast<uint32_t *>(calloc(static_cast<size_t>(count) + 1, sizeof(uint32_t)));
    if (!draws) {
        TD_DEBUG_LINE(0, "fwrand_gen_str: out of memory");
        return -1;
    }
    int rc = count > 0 && fwrand_gen(draws, count * static_cast<int>(sizeof(uint32_t))) != 0 ? -1 : 0;
    if (rc == 0) {
        // Each draw picks by remainder over the 33 characters: a draw of 70 gives 70 % 33 = 4,
        // 'e'.
        for (int i = 0; i < count; ++i)
            out[i] = alphabet[draws[i] % (sizeof alphabet - 1)];
        out[count] = '\0';
    } else {
        TD_DEBUG_LINE(0, "fwrand_gen_str: the random generator failed");
    }
    // The draws' own release: a block of the heap, freed next.
    OPENSSL_cleanse(draws, (static_cast<size_t>(count) + 1) * sizeof(uint32_t));
    free(draws);
    return rc;
}
